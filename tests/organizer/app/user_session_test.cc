// A user's sessions with the main window, driven by mouse and keys: nodes
// made through the tree and the properties window, text typed into documents
// and sheets while switching between nodes, closing with unsaved edits and
// opening again; what was typed must be found in its own node only.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

#include "engine/sql/query/ZYRQuery.h"
#include "organizer/app/MainViews.h"
#include "organizer/app/NodeSelection.h"
#include "organizer/views/document/DocumentView.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "organizer/views/sheet/SheetView.h"
#include "organizer/windows/EditNode.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer {
namespace {

using testing::TMainWindow;
using ui::tree::TNodeTree;

struct TSession : TMainWindow {
  explicit TSession(const QString& File = "session.adb") {
    kv::testing::HandBackActivationOnHide();
    Window->show();
    QApplication::setActiveWindow(Window.get());
    (void)QTest::qWaitForWindowActive(Window.get());
    Dialogs.AnswerSaveFile(Path(File));
    Window->FileNew->trigger();
  }
  int64_t NodeOf(QTreeWidgetItem* Item) { return TNodeTree::Identifier(Item).toLongLong(); }
  views::TDocumentView& Doc() { return *Window->Views().Document(); }
  void TypeDoc(const QString& Text) {
    auto* e = Doc().Editor();
    e->setFocus();
    QTest::keyClicks(e->viewport(), Text);
  }
  std::string Stored(int64_t Node, const char* Field) {
    engine::sql::TZYRQuery q(*Engine);
    q.SetDatabaseName(TDataForm::kDatabaseName);
    q.SetSQLText(std::string("SELECT ") + Field + " FROM NodeData WHERE NodeID = " + std::to_string(Node));
    q.Open();
    return q.IsEmpty() ? "<no row>" : q.FieldByName(Field).GetAsString();
  }
  int Rows(const char* Table, int64_t Node) {
    engine::sql::TZYRQuery q(*Engine);
    q.SetDatabaseName(TDataForm::kDatabaseName);
    q.SetSQLText(std::string("SELECT COUNT(*) AS N FROM ") + Table + " WHERE NodeID = " + std::to_string(Node));
    q.Open();
    return std::stoi(q.FieldByName("N").GetAsString());
  }
  QTreeWidgetItem* AddTyped(const char* Type, const QString& Caption) {
    auto& nodes = Data->TblNodeData;
    nodes.Append();
    nodes.FieldByName("Nodetype").SetAsString(Type);
    nodes.Post();
    QTreeWidgetItem* item = Tree().AddItem(nullptr, Caption);
    TNodeTree::SetIdentifier(item, QString::number(nodes.FieldByName("NodeID").GetAsLargeInt()));
    return item;
  }
  void Reopen() {
    const QString file = Collection().DatabaseFile();
    Window->FileClose->trigger();
    ASSERT_FALSE(Collection().IsOpen());
    ASSERT_TRUE(Collection().OpenDB(file)) << Messages().join('\n').toStdString();
  }
  QTreeWidgetItem* Find(const QString& Caption) {
    const auto items = Tree().findItems(Caption, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.front();
  }
};

// The properties window of the Node menu, the tool bar and the pop-up types
// the selected node; its view is shown at once.
TEST(UserSession, ThePropertiesCommandTypesTheSelectedNode) {
  TSession S;
  QTreeWidgetItem* root = S.AddNode(nullptr, "Root", "Home");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(S.Dialogs.Unanswered(), 0) << "Ctrl+P shows the node properties window";
  QTreeWidgetItem* doc = S.AddNode(root, "Document", "Letter");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(S.Dialogs.Unanswered(), 0);
  EXPECT_EQ(doc->text(0), "Letter");
  EXPECT_EQ(S.Stored(S.NodeOf(doc), "Nodetype"), "Document");
  EXPECT_EQ(S.Window->Views().Selection().ShownView(), TViewKind::Document);
}

// Two documents, text typed into each, switched by mouse, keys and tabs,
// closed with an unsaved edit and opened again: each keeps its own text.
TEST(UserSession, TypedDocumentsKeepTheirTextThroughSwitchingAndClosing) {
  TSession S(QString::fromUtf8("my notes, été 日本.adb"));
  ASSERT_TRUE(S.Collection().IsOpen()) << S.Messages().join('\n').toStdString();
  QTreeWidgetItem* a = S.AddTyped("Document", QString::fromUtf8("Ärger, mit Komma"));
  QTreeWidgetItem* b = S.AddTyped("Document", QString(3000, QChar('x')));
  QTreeWidgetItem* sheet = S.AddTyped("SpreadSheet", "Sheet");
  const int64_t na = S.NodeOf(a), nb = S.NodeOf(b), nsheet = S.NodeOf(sheet);
  S.Click(a);
  S.TypeDoc("alpha");
  S.Click(b);  // mouse, A left dirty
  EXPECT_FALSE(S.Doc().Editor()->Document()->toPlainText().contains("alpha"));
  S.TypeDoc("beta");
  S.Tree().setFocus();
  QTest::keyClick(&S.Tree(), Qt::Key_Up);  // keys, B left dirty
  EXPECT_EQ(S.Window->Views().Selection().ShownNode(), na);
  EXPECT_TRUE(S.Doc().Editor()->Document()->toPlainText().contains("alpha"));
  S.TypeDoc(" gamma");
  S.Window->TabControl()->setCurrentIndex(int(TViewKind::Files));  // a tab, A dirty
  S.Click(sheet);
  // A cell typed into, its editor still open, when another node is clicked.
  auto* grid = S.Window->Views().Sheet()->Grid();
  grid->setFocus();
  grid->SetCurrentCell(1, 1);
  QApplication::processEvents();
  QWidget* editor = nullptr;
  for (QWidget* w : grid->viewport()->findChildren<QWidget*>())
    if (w->objectName().startsWith("Cell") && w->isVisible()) editor = w;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "pending");
  S.Click(a);
  S.TypeDoc(" omega");  // left unsaved
  S.Reopen();
  const std::string sa = S.Stored(na, "Data"), sb = S.Stored(nb, "Data");
  EXPECT_NE(sa.find("alpha"), std::string::npos) << sa.substr(0, 300);
  EXPECT_NE(sa.find("gamma"), std::string::npos);
  EXPECT_NE(sa.find("omega"), std::string::npos) << "the unsaved edit is kept on closing";
  EXPECT_EQ(sa.find("beta"), std::string::npos);
  EXPECT_NE(sb.find("beta"), std::string::npos) << sb.substr(0, 300);
  EXPECT_EQ(sb.find("alpha"), std::string::npos);
  ASSERT_NE(S.Find(QString::fromUtf8("Ärger, mit Komma")), nullptr) << S.Messages().join('\n').toStdString();
  // The stored caption holds 45 characters; a longer one is cut, the rest of the tree is saved.
  EXPECT_NE(S.Find(QString(45, QChar('x'))), nullptr) << "the long caption is kept to its first 45 characters";
  QTreeWidgetItem* sheetAgain = S.Find("Sheet");
  ASSERT_NE(sheetAgain, nullptr);
  EXPECT_EQ(S.NodeOf(sheetAgain), nsheet);
  EXPECT_TRUE(S.Stored(nsheet, "Data").find("alpha") == std::string::npos);
  const std::string bytes = S.Stored(nsheet, "Sheet");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(ui::grid::LoadSheet(QByteArray::fromStdString(bytes), "stored").Cell(1, 1), "pending")
      << "the cell being typed is stored when the user moves to another node";
}

// Files and pictures whose names hold spaces, commas and UTF-8, attached
// with Ctrl+Alt+I to one of two nodes of each type, stay with that node.
TEST(UserSession, AttachedFilesAndPicturesStayWithTheirNode) {
  TSession S(QString::fromUtf8("Sammlung, ü.adb"));
  QTreeWidgetItem* f1 = S.AddTyped("Files", "files one");
  QTreeWidgetItem* f2 = S.AddTyped("Files", "files two");
  QTreeWidgetItem* p1 = S.AddTyped("Pictures", "pictures one");
  QTreeWidgetItem* p2 = S.AddTyped("Pictures", "pictures two");
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(S.Path(QString::fromUtf8("ein Bild, rot ü.png"))));
  S.Click(f1);
  S.Dialogs.AnswerOpenFile(S.MakeFile(QString::fromUtf8("Brief, an Jürgen 日本.txt"), "hello"));
  QTest::keyClick(&S.Tree(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(S.Window->Views().Files()->Count(), 1);
  S.Click(p1);
  S.Dialogs.AnswerOpenFile(S.Path(QString::fromUtf8("ein Bild, rot ü.png")));
  QTest::keyClick(&S.Tree(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(S.Dialogs.Unanswered(), 0) << "Ctrl+Alt+I asks for a picture";
  EXPECT_EQ(S.Window->Views().Pictures()->NodeID(), S.NodeOf(p1));
  EXPECT_EQ(S.Rows("NodePictures", S.NodeOf(p1)), 1) << "added at once";
  S.Click(f2);
  EXPECT_EQ(S.Window->Views().Files()->Count(), 0);
  S.Reopen();
  EXPECT_EQ(S.Rows("NodeFiles", S.NodeOf(S.Find("files one"))), 1);
  EXPECT_EQ(S.Rows("NodeFiles", S.NodeOf(S.Find("files two"))), 0);
  EXPECT_EQ(S.Rows("NodePictures", S.NodeOf(S.Find("pictures one"))), 1);
  EXPECT_EQ(S.Rows("NodePictures", S.NodeOf(S.Find("pictures two"))), 0);
  S.Click(S.Find("files one"));
  EXPECT_EQ(S.Window->Views().Files()->Count(), 1);
  EXPECT_TRUE(S.Messages().isEmpty()) << S.Messages().join('\n').toStdString();
  (void)p2;
}

// A deep tree and an empty collection survive closing and opening.
TEST(UserSession, DeepTreesAndEmptyCollectionsOpenAgain) {
  TSession S;
  S.Tree().clear();
  S.Reopen();
  EXPECT_EQ(S.Tree().topLevelItemCount(), 0);
  EXPECT_TRUE(S.Messages().isEmpty()) << S.Messages().join('\n').toStdString();
  QTreeWidgetItem* parent = nullptr;
  for (int depth = 0; depth < 60; ++depth) {
    if (parent) S.Tree().setCurrentItem(parent);
    (parent ? S.Window->NodeNewChild : S.Window->NodeNewRoot)->trigger();
    parent = S.Newest(parent);
    ASSERT_NE(parent, nullptr);
    parent->setText(0, QString("level %1").arg(depth));
  }
  S.Reopen();
  QTreeWidgetItem* deepest = S.Find("level 59");
  ASSERT_NE(deepest, nullptr);
  int depth = 0;
  for (QTreeWidgetItem* i = deepest; i->parent(); i = i->parent()) ++depth;
  EXPECT_EQ(depth, 59);
}

}  // namespace
}  // namespace kv::organizer
