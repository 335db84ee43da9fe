// A collection's whole life in the program, driven as its user drives it:
// made with File New; nodes of every type added through the tree and the
// properties window, and filled (document text, sheet cells, a diagram,
// files and pictures attached with Ctrl+Alt+I, notes typed into their
// windows); a password set; backed up with the self-extracting restore
// program; closed; opened again from the recently-used list; searched, and
// every hit gone to; and the backup restored into another folder and
// compared with everything that was put in.
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardItemModel>
#include <QListView>
#include <QTreeView>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine/sql/table/ZYRTable.h"
#include "organizer/app/MainViews.h"
#include "organizer/app/NodeSelection.h"
#include "organizer/app/RecentlyUsed.h"
#include "organizer/password/PasswordCommand.h"
#include "organizer/search/FrmFind.h"
#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/document/DocumentView.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "organizer/views/sheet/SheetView.h"
#include "organizer/windows/EditNode.h"
#include "organizer/windows/FileProp.h"
#include "organizer/windows/PictureNotes.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer {
namespace {

using ui::TModalResult;
using ui::tree::TNodeTree;

// Holds a letter outside ASCII, as two UTF-8 bytes, and a space. It has to come through the Qt
// windows, the engine and the script of the restore program unchanged.
constexpr char kPassword[] = "m\xC3\xB6wen 7";

// Adds to the shared main-window fixture what a user does by hand: hot keys, typing into cells and
// setting a password. W refers to the object owned by Window, so it must not be used once Window
// is reset.
struct TLife : testing::TMainWindow {
  TFrmMain& W = *Window;

  // Hot keys and the focus checks depend on the main window being active, so the constructor waits
  // until it is.
  TLife() {
    kv::testing::HandBackActivationOnHide();
    W.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&W));
  }
  // Static, because AddRows outside the struct uses it too.
  static int64_t NodeOf(QTreeWidgetItem* Item) { return TNodeTree::Identifier(Item).toLongLong(); }
  void HotKey(Qt::Key Key) { QTest::keyClick(&Tree(), Key, Qt::ControlModifier | Qt::AltModifier); }
  // Types Text into the sheet's cell (Col, Row) as into its editor.
  void TypeCell(int Col, int Row, const QString& Text) {
    // Making a cell current brings up its editor, and the events are processed so that it is there
    // when it is looked for. No Enter is sent: the test relies on moving to another cell or node
    // to store the text.
    ui::grid::TSheetGrid* grid = W.Views().Sheet()->Grid();
    grid->setFocus();
    grid->SetCurrentCell(Col, Row);
    QApplication::processEvents();
    // The editor is a visible child of the viewport whose object name starts with "Cell". The
    // first one found gets the keys, and finding none is reported as a failure.
    for (QWidget* e : grid->viewport()->findChildren<QWidget*>())
      if (e->objectName().startsWith("Cell") && e->isVisible()) return QTest::keyClicks(e, Text);
    ADD_FAILURE() << "no cell editor";
  }
  // Queues answers only, so it must be called before the command that asks. They are used in this
  // order: the password window, the second entry, the closing message. The lambda copies Password
  // because it runs later.
  void AnswerSetPassword(const QString& Password) {
    Dialogs.AnswerWindow([Password](QDialog& D) {
      auto& p = static_cast<TfrmPassword&>(D);
      p.FlatCheckBox1->setChecked(true);
      p.Edit1->setText(Password);
      QTest::mouseClick(p.BitBtn1, Qt::LeftButton);
    });
    Dialogs.AnswerInput(Password);  // typed again
    Dialogs.AnswerMessage(TModalResult::mrOk);
  }
  QString Errors() const { return Messages().join('\n'); }
};

// Captions, depths and node identifiers of the tree, in tree order.
using TTreeRows = std::vector<std::tuple<std::string, int, int64_t>>;

// Parent first, then its children from top to bottom, one level deeper. A root at level 0 is
// followed by its nodes at level 1.
void AddRows(QTreeWidgetItem* Item, int Level, TTreeRows& Rows) {
  Rows.emplace_back(Item->text(0).toStdString(), Level, TLife::NodeOf(Item));
  for (int i = 0; i < Item->childCount(); ++i) AddRows(Item->child(i), Level + 1, Rows);
}
// The rows hold captions and numbers and no item pointers, so they can still be compared after the
// tree has been cleared and filled again.
TTreeRows TreeOf(const TNodeTree& Tree) {
  TTreeRows rows;
  for (int i = 0; i < Tree.topLevelItemCount(); ++i) AddRows(Tree.topLevelItem(i), 0, rows);
  return rows;
}

// Relative path -> bytes of every file below Root.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const QString& Root) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    // The key is relative to Root with forward slashes, such as "4/budget.bin" for a file in
    // folder 4, the form the end of the test looks up.
    out[QDir(Root).relativeFilePath(file).toStdString()] = testing::ReadHostFile(file.toStdString());
  }
  return out;
}

// One long test, because each stage works on what the one before left behind. Answers to windows
// are queued before the action that opens them, so moving a trigger above its answers breaks the
// run.
TEST(CollectionLife, MadeFilledProtectedBackedUpReopenedSearchedAndRestored) {
  TLife L;
  // The folder is chosen before the collection is made; the backup stage later looks for its two
  // files there.
  L.Dialogs.AnswerFolder(L.Path("backups"));
  L.W.OptBackupDirectory->trigger();
  L.Dialogs.AnswerSaveFile(L.Path("life.adb"));
  L.W.FileNew->trigger();
  ASSERT_TRUE(L.Collection().IsOpen()) << L.Errors().toStdString();

  // ---- nodes of every type, and what they hold
  QTreeWidgetItem* root = L.AddNode(nullptr, "Root", "Zephyr projects", "kept for the zephyr review");
  // The word zephyr is planted in seven places along the way: the root's caption and notes, the
  // letter's text, a file name, a file's notes, a picture name and a picture's notes. Accounts
  // never gets it and so must stay out of the search results.
  QTreeWidgetItem* doc = L.AddNode(root, "Document", "Letter");
  QTreeWidgetItem* sheet = L.AddNode(root, "SpreadSheet", "Accounts");
  QTreeWidgetItem* files = L.AddNode(root, "Files", "Papers");
  QTreeWidgetItem* pics = L.AddNode(root, "Pictures", "Photos");
  ASSERT_EQ(L.Dialogs.Unanswered(), 0);
  // The items go when the collection closes; their nodes stay.
  const int64_t rootNode = L.NodeOf(root), docNode = L.NodeOf(doc), sheetNode = L.NodeOf(sheet),
                filesNode = L.NodeOf(files), picsNode = L.NodeOf(pics);
  // Compared as a whole with the node table of the restored backup.
  const std::map<int64_t, std::string> types = {{rootNode, "Root"},
                                                {docNode, "Document"},
                                                {sheetNode, "SpreadSheet"},
                                                {filesNode, "Files"},
                                                {picsNode, "Pictures"}};

  L.Click(doc);
  views::TDocumentView& document = *L.W.Views().Document();
  document.Editor()->setFocus();
  // No save command follows for this text, unlike the diagram below. It must reach the collection
  // when the tab and then the node are changed.
  QTest::keyClicks(document.Editor()->viewport(), "Dear zephyr friends");
  L.W.TabControl()->setCurrentIndex(int(TViewKind::Diagram));
  views::TDiagramView& diagram = *L.W.Views().Diagram();
  // The diagram tab must have taken over the node selected in the tree, or the blocks would go to
  // the wrong one.
  ASSERT_EQ(diagram.LoadedNode(), docNode);
  diagram.Diagram()->InsertBlock(ui::diagram::TBlockShape::Ellipse, {60, 60});
  diagram.Diagram()->InsertBlock(ui::diagram::TBlockShape::Hexagon, {220, 90});
  diagram.ActSave->trigger();
  // Taken right after saving; the restored DiagramS field must match it byte for byte.
  const QByteArray drawn = diagram.Diagram()->SaveToText();

  L.Click(sheet);
  L.TypeCell(1, 1, "42");
  L.TypeCell(2, 3, "total");

  // Files and pictures with Ctrl+Alt+I, one after the other: the hot key
  // works again once the file-add window of the first has gone (and the
  // main window is active again).
  const std::map<QString, QByteArray> attached = {
      {"zephyr-plan.txt", QByteArray("the plan\n")},
      {"budget.bin", QByteArray(reinterpret_cast<const char*>(testing::Bytes(90000, 5).data()), 90000)}};
  L.Click(files);
  // The map runs in name order, so budget.bin is attached before zephyr-plan.txt.
  for (const auto& [name, bytes] : attached) {
    L.Dialogs.AnswerOpenFile(L.MakeFile(name, bytes));
    L.HotKey(Qt::Key_I);
  }
  TFilesView& fileList = *L.W.Views().Files();
  ASSERT_EQ(fileList.Count(), 2) << L.Errors().toStdString();
  // The list shows names without their extension. Its order is not assumed: with two rows, if the
  // first is not budget, the second is.
  const int budgetRow = fileList.Model->index(0, 0).data().toString() == "budget" ? 0 : 1;
  fileList.SelectRow(budgetRow);
  L.Dialogs.AnswerWindow([](QDialog& D) {
    auto& w = static_cast<TfrmFileProp&>(D);
    QTest::keyClicks(w.Notes, "zephyr costs");
    QTest::mouseClick(w.bnOk, Qt::LeftButton);
  });
  // Works on the row selected above, so the notes typed in the window belong to budget.
  fileList.ActionProperties->trigger();

  std::map<QString, QByteArray> photos;
  for (const char* name : {"sea.png", "zephyr.png"}) {
    QImage image(40, 30, QImage::Format_RGB32);
    // The map is still empty in the first pass, so sea.png is blue and zephyr.png green. The files
    // differ, and mixed-up pictures would show in the final comparison.
    image.fill(photos.empty() ? Qt::blue : Qt::green);
    ASSERT_TRUE(image.save(L.Path(name)));
    QFile f(L.Path(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are read back from the saved file, because the encoded file and not the image is
    // what the collection must return.
    photos[name] = f.readAll();
  }
  L.Click(pics);
  for (const auto& [name, bytes] : photos) {
    L.Dialogs.AnswerOpenFile(L.Path(name));
    L.HotKey(Qt::Key_I);
  }
  TPicturesView& pictures = *L.W.Views().Pictures();
  // The query behind the pictures view. Moving it to sea.png decides which picture the note
  // command below works on.
  engine::sql::TZYRQuery& shown = L.Data->ZYRQuery3;
  ASSERT_EQ(shown.GetRecordCount(), 2) << L.Errors().toStdString();
  // The assertion in the body ends the test at the end of the rows, so a missing sea.png cannot
  // make the loop run for ever.
  for (shown.First(); shown.FieldByName("Filename").GetAsString() != "sea.png"; shown.Next())
    ASSERT_FALSE(shown.GetEof());
  L.Dialogs.AnswerWindow([](QDialog& D) {
    QTest::keyClicks(static_cast<TfrmPictureNotes&>(D).Memo, "zephyr at dusk");
    D.accept();
  });
  pictures.ActNote->trigger();
  ASSERT_EQ(L.Dialogs.Unanswered(), 0);
  // Checks both directions before the next stage: no window went without an answer, and no queued
  // answer is left over for a later window to pick up by mistake.
  ASSERT_EQ(L.Dialogs.Pending(), 0u);

  // ---- a password, a backup, closed and opened again from the list
  L.AnswerSetPassword(QString::fromUtf8(kPassword));
  // The fourth answer in the queue, after the three for setting the password.
  L.AnswerPassword(QString::fromUtf8(kPassword));  // the collection opens again
  L.W.FileSetPassword->trigger();
  ASSERT_TRUE(L.Collection().IsOpen()) << L.Errors().toStdString();
  EXPECT_EQ(L.Messages().last(), password::kChangedMessage);
  // Taken after the collection has opened again. The tree reopened from the list and the one in
  // the restored backup are both compared with it.
  const TTreeRows tree = TreeOf(L.Tree());

  // The backup opens the collection again without asking its password.
  const size_t before = L.Messages().size();
  // No password is queued here, so a question would count as unanswered and fail the check below.
  L.W.FileStartBackup->trigger();
  ASSERT_TRUE(L.Collection().IsOpen()) << L.Errors().toStdString();
  EXPECT_EQ(L.Dialogs.Unanswered(), 0);
  EXPECT_EQ(L.Messages().size(), before) << L.Errors().toStdString();
  QString backupDb, backupSfx;
  // The conditional chooses which variable receives the path: the name ending in .abk is the
  // database backup, the other file the restore program.
  for (const QString& f : QDir(L.Path("backups")).entryList(QDir::Files))
    (f.endsWith(".abk") ? backupDb : backupSfx) = L.Path("backups/" + f);
  ASSERT_FALSE(backupDb.isEmpty());
  ASSERT_FALSE(backupSfx.isEmpty());

  L.W.FileClose->trigger();
  ASSERT_FALSE(L.Collection().IsOpen());
  // The tree is empty now, so root, doc and the other item pointers are dead; from here on only
  // the node numbers are used.
  EXPECT_EQ(L.Tree().topLevelItemCount(), 0);
  ASSERT_EQ(L.W.MenuRecentlyUsed->actions().size(), 1);
  L.AnswerPassword(QString::fromUtf8(kPassword));
  L.W.MenuRecentlyUsed->actions().first()->trigger();
  ASSERT_TRUE(L.Collection().IsOpen()) << L.Errors().toStdString();
  EXPECT_EQ(TreeOf(L.Tree()), tree);

  // ---- the search: a hit of every kind, each gone to
  L.HotKey(Qt::Key_F);
  // Found among the main window's children. The pointer is kept for all the hits, since going to
  // one only hides the window.
  auto* find = L.W.findChild<search::TfrmFind*>();
  ASSERT_TRUE(find && find->isVisible());
  // Typed in capitals, while the collection holds only "zephyr" and "Zephyr", so the search has to
  // ignore case.
  QTest::keyClicks(find->ComboBox1->lineEdit(), "ZEPHYR");
  // Clicks near the left edge at half height, where the box itself is, and the next line confirms
  // that it took the click.
  QTest::mouseClick(find->ContentSearch, Qt::LeftButton, {}, QPoint(4, find->ContentSearch->height() / 2));
  ASSERT_TRUE(find->ContentSearch->isChecked());
  QTest::mouseClick(find->SpeedButton1, Qt::LeftButton);
  // One entry for each result row, in the order of the list. The root comes twice, under the kinds
  // Document and nodes, as both its notes and its caption hold the word.
  struct Hit {
    const char* Columns;  // caption | file name | kind
    const char* Node;     // selected by going to it
    int Tab;              // shown then; -1 none
    const char* Window;   // the notes' window that opens, if any
  } hits[] = {
      {"Zephyr projects||Document", "Zephyr projects", -1, nullptr},
      {"Letter||Document", "Letter", 0, nullptr},
      {"Papers|budget|Files", "Papers", 2, "frmFileProp"},
      {"Papers|zephyr-plan|Files", "Papers", 2, nullptr},
      {"Photos|sea.png|Pictures", "Photos", 3, "frmPictureNotes"},
      {"Photos|zephyr.png|Pictures", "Photos", 3, nullptr},
      {"Zephyr projects||nodes", "Zephyr projects", -1, nullptr},
  };
  // An exact count, so a hit too many, for instance in Accounts, fails as well as a missing one.
  ASSERT_EQ(find->ListView1->topLevelItemCount(), int(std::size(hits)));
  for (int i = 0; i < int(std::size(hits)); ++i) {
    const Hit& h = hits[i];
    SCOPED_TRACE(h.Columns);
    QTreeWidgetItem* row = find->ListView1->topLevelItem(i);
    const QStringList expected = QString(h.Columns).split('|');
    EXPECT_EQ(row->text(0), expected[0]);
    EXPECT_EQ(row->text(1), expected[1]);
    EXPECT_EQ(row->text(2), expected[2]);
    // Going to a hit hides the search window, so from the second round on the hot key brings it
    // back, with its results still in the list.
    if (!find->isVisible()) L.HotKey(Qt::Key_F);
    ASSERT_TRUE(find->isVisible());
    const size_t shownBefore = L.Dialogs.Shown().size();
    // The window opens on the row found: its notes are the ones searched for.
    if (h.Window)
      L.Dialogs.AnswerWindow([](QDialog& D) {
        // Either of the two notes windows can come here, so the text box is looked up by its type
        // and the window is not cast.
        auto* notes = D.findChild<QPlainTextEdit*>();
        ASSERT_TRUE(notes);
        EXPECT_TRUE(notes->toPlainText() == "zephyr costs" || notes->toPlainText() == "zephyr at dusk")
            << notes->toPlainText().toStdString();
        D.accept();
      });
    find->ListView1->scrollToItem(row);
    // The rectangle is in viewport coordinates, so the clicks go to the viewport. The row is
    // scrolled into view first, or its centre could lie outside.
    const QPoint at = find->ListView1->visualItemRect(row).center();
    QTest::mouseClick(find->ListView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(find->ListView1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(find->isVisible());
    ASSERT_TRUE(L.Tree().currentItem());
    EXPECT_EQ(L.Tree().currentItem()->text(0), h.Node);
    if (h.Tab >= 0) {
      EXPECT_EQ(L.W.TabControl()->currentIndex(), h.Tab);
      EXPECT_TRUE(L.W.View(TViewKind(h.Tab))->isVisible());
    }
    // A hit found in notes opens exactly one window, and every other hit opens none.
    ASSERT_EQ(L.Dialogs.Shown().size(), shownBefore + (h.Window ? 1 : 0));
    if (h.Window) {
      EXPECT_EQ(L.Dialogs.Shown().back().Text, h.Window);
    }
    // Where the user goes on: the file selected in the list, the picture
    // grid, or the tree.
    QWidget* focus = L.W.focusWidget();
    if (h.Tab == 2) {
      const std::optional<int64_t> selected = fileList.SelectedFileID();
      ASSERT_TRUE(selected);
      // The selected row is turned back into a name through the model, to show that it is the file
      // of this hit and not just any selection.
      const int r = fileList.ReportView->selectionModel()->selectedRows().first().row();
      EXPECT_EQ(fileList.Model->index(r, 0).data().toString(), expected[1]);
      // Either list may have the focus, depending on which of the two ways of showing the files is
      // in use.
      EXPECT_TRUE(focus == fileList.ReportView || focus == fileList.IconView);
    } else if (h.Tab == 3) {
      EXPECT_EQ(focus, pictures.DBCtrlGrid1);
    } else {
      EXPECT_EQ(focus, &L.Tree());
    }
    if (h.Tab == 0) {
      EXPECT_TRUE(document.Editor()->Document()->toPlainText().contains("Dear zephyr friends"));
    }
  }
  EXPECT_EQ(L.Messages().size(), before) << "nothing went wrong since the password was set\n"
                                         << L.Errors().toStdString();

  // Ctrl+Alt+Q closes the collection and the window; the list of recently
  // used collections is kept when the program ends.
  L.HotKey(Qt::Key_Q);
  EXPECT_FALSE(L.Collection().IsOpen());
  EXPECT_FALSE(L.W.isVisible());
  // Destroys the main window. W, the views and the search window are gone with it, so the rest
  // uses only the fixture's folder, settings and engine and the values copied earlier.
  L.Window.reset();
  EXPECT_EQ(L.Settings.ReadString(TRecentlyUsed::kSection, "H0").value_or(""), L.Path("life.adb"));

  // ---- the backup restored into another folder
  const QString elsewhere = L.Path("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  {
    std::ofstream script(L.Dir.File("script.txt"));
    // The script gives the restore program its target folder and the password. The block closes
    // the stream, so the text is on disk before the program starts.
    script << "dest " << (elsewhere + "/files").toStdString() << "\ninput " << kPassword << "\n";
  }
  QProcess sfx;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARNOTH_AUTOTEST", QString::fromStdString(L.Dir.File("script.txt")));
  // Lets the program run without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  sfx.setProcessEnvironment(env);
  // The program's own output goes to the test's output, which helps when it fails.
  sfx.setProcessChannelMode(QProcess::ForwardedChannels);
  sfx.start(backupSfx, {});
  // Allows two minutes, and also fails if the program could not be started at all.
  ASSERT_TRUE(sfx.waitForFinished(120000));
  ASSERT_EQ(sfx.exitCode(), 0);
  const auto extracted = FilesBelow(elsewhere + "/files");

  engine::sql::TZYRDatabase restored(*L.Engine);
  // A database name of its own keeps this copy apart from the first collection, since both use the
  // same engine.
  restored.SetDatabaseName("Restored");
  restored.SetDatabaseFileName((elsewhere + "/life.adb").toStdString());
  // The order matters: the restore creates the file, then the password is given, and only then is
  // the database opened. The check in between shows that the backup kept its protection.
  ASSERT_TRUE(restored.RestoreDatabase(backupDb.toStdString()));
  restored.GetCryptoParams().SetPassword(kPassword);
  ASSERT_TRUE(restored.IsPasswordProtected());
  restored.Open();
  // Each table is owned by the block that asks for it, so all of them are gone before the database
  // is closed at the end.
  auto table = [&](const char* Name) {
    auto t = std::make_unique<engine::sql::TZYRTable>(*L.Engine);
    t->SetDatabaseName("Restored");
    t->SetTableName(Name);
    t->Open();
    return t;
  };
  {
    // The tree, captions and types.
    auto rows = table("RebuildTree");
    // Keyed by position, so the rows come out in tree order however the table returns them. The
    // tuple has the same fields as TTreeRows: caption, level, node.
    std::map<int, std::tuple<std::string, int, int64_t>> byPosition;
    for (rows->First(); !rows->GetEof(); rows->Next())
      if (rows->FieldByName("Type").GetAsString() == "New")
        byPosition[rows->FieldByName("Position").GetAsInteger()] = {rows->FieldByName("Description").GetAsString(),
                                                                    rows->FieldByName("Level").GetAsInteger(),
                                                                    rows->FieldByName("NodeID").GetAsInteger()};
    TTreeRows restoredTree;
    for (const auto& [position, row] : byPosition) restoredTree.push_back(row);
    EXPECT_EQ(restoredTree, tree);

    auto nodes = table("NodeData");
    std::map<int64_t, std::string> restoredTypes;
    for (nodes->First(); !nodes->GetEof(); nodes->Next()) {
      const int64_t id = nodes->FieldByName("NodeID").GetAsInteger();
      restoredTypes[id] = nodes->FieldByName("Nodetype").GetAsString();
      if (id == docNode) {
        EXPECT_NE(nodes->FieldByName("Data").GetAsString().find("Dear zephyr friends"), std::string::npos);
        // The same text that was taken from the editor right after the save.
        EXPECT_EQ(QByteArray::fromStdString(nodes->FieldByName("DiagramS").GetAsString()), drawn);
      }
      if (id == sheetNode) {
        const ui::grid::TSheetData cells =
            ui::grid::LoadSheet(QByteArray::fromStdString(nodes->FieldByName("Sheet").GetAsString()), "restored");
        // The same column and row numbers that were given to TypeCell.
        EXPECT_EQ(cells.Cell(1, 1), "42");
        EXPECT_EQ(cells.Cell(2, 3), "total");
      }
      if (id == rootNode) {
        EXPECT_EQ(nodes->FieldByName("Notes").GetAsString(), "kept for the zephyr review");
      }
    }
    // Also covers the checks inside the loop: a node missing from the backup would skip its own
    // check there but makes this comparison fail.
    EXPECT_EQ(restoredTypes, types);
  }
  {
    // Files and pictures: rows, notes and the stored bytes.
    const std::string filesFolder = std::to_string(filesNode) + "/";
    auto rows = table("NodeFiles");
    std::map<QString, std::string> notes;
    for (rows->First(); !rows->GetEof(); rows->Next()) {
      EXPECT_EQ(rows->FieldByName("NodeID").GetAsInteger(), filesNode);
      // The key is the name without extension, such as "budget", while the extracted files below
      // are looked up by their full name.
      notes[QString::fromStdString(rows->FieldByName("FilenameOnly").GetAsString())] =
          rows->FieldByName("Notes").GetAsString();
    }
    // No notes were typed for zephyr-plan, so its text must be empty; notes stored on the wrong
    // row would show here.
    EXPECT_EQ(notes, (std::map<QString, std::string>{{"budget", "zephyr costs"}, {"zephyr-plan", ""}}));
    for (const auto& [name, bytes] : attached) {
      // The restore program puts each file into a folder named after its node's number.
      const auto found = extracted.find(filesFolder + name.toStdString());
      ASSERT_NE(found, extracted.end()) << name.toStdString();
      EXPECT_EQ(found->second, std::vector<uint8_t>(bytes.begin(), bytes.end())) << name.toStdString();
    }

    const std::string picsFolder = std::to_string(picsNode) + "/";
    auto pictureRows = table("NodePictures");
    std::map<QString, std::string> pictureNotes;
    for (pictureRows->First(); !pictureRows->GetEof(); pictureRows->Next())
      pictureNotes[QString::fromStdString(pictureRows->FieldByName("Filename").GetAsString())] =
          pictureRows->FieldByName("Notes").GetAsString();
    // The pictures are keyed by full file name, and only sea.png was given a note.
    EXPECT_EQ(pictureNotes, (std::map<QString, std::string>{{"sea.png", "zephyr at dusk"}, {"zephyr.png", ""}}));
    for (const auto& [name, bytes] : photos) {
      const auto found = extracted.find(picsFolder + name.toStdString());
      ASSERT_NE(found, extracted.end()) << name.toStdString();
      EXPECT_EQ(found->second, std::vector<uint8_t>(bytes.begin(), bytes.end())) << name.toStdString();
    }
    // Two files and two pictures make four, so anything extracted beyond them fails the test.
    EXPECT_EQ(extracted.size(), attached.size() + photos.size());
  }
  restored.Close();
}

}  // namespace
}  // namespace kv::organizer
