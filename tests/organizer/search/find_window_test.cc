// The find window driven offscreen: typing and searching fills the hit list
// and the history, a double-click on each kind of hit selects its node and
// brings up its view, and Cancel stops a running search.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "organizer/search/FrmFind.h"
#include "organizer/search/SearchHost.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/organizer/search/SearchSamples.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::organizer::search::test {
namespace {

// The main window's side, recorded.
struct TFakeHost : ISearchHost {
  ui::tree::TNodeTree Tree;
  std::vector<std::string> Calls;

  ui::tree::TNodeTree* SearchTree() override { return &Tree; }
  void SelectNode(QTreeWidgetItem* Item) override {
    // The selection really happens on the widget as well as being recorded, because a later test
    // reads currentItem() to learn which node of the rearranged tree was reached.
    Tree.setCurrentItem(Item);
    Calls.push_back("select " + Item->text(0).toStdString());
  }
  void ShowFile(int32_t FileID, const QString& FileName) override {
    Calls.push_back("file " + std::to_string(FileID) + " " + FileName.toStdString());
  }
  void ShowPicture(int32_t PictureID) override { Calls.push_back("picture " + std::to_string(PictureID)); }
  void ShowDocument() override { Calls.push_back("document"); }
  void FocusTree() override { Calls.push_back("tree"); }
};

struct TWindow {
  // Member order matters here. App comes first because no widget may exist before the application
  // object, and its comma expression is just a way to make that call from an initializer. Find
  // comes last because it is built from the engine, Guard and Dialogs; destruction runs in
  // reverse, so it also goes before them.
  bool App = (kv::testing::TestApp(), true);
  TSeeded C;
  TFakeHost Host;
  TOperationGuard Guard;
  ui::TScriptedDialogService Dialogs;
  TfrmFind Find{*C.Engine, kDatabaseName, Guard, Dialogs};

  TWindow() {
    Host.Tree.SetNodes(C.Tree);
    Find.SetHost(&Host);
    Find.ShowFind();
  }
  // The click is handled before mouseClick returns, so callers can read the hit list on the next
  // line. The content box keeps its state until the next call.
  void Search(const QString& Text, bool Content) {
    Find.ComboBox1->setCurrentText(Text);
    Find.ContentSearch->setChecked(Content);
    QTest::mouseClick(Find.SpeedButton1, Qt::LeftButton);
  }
  QStringList Row(int I) {
    QStringList out;
    const QTreeWidgetItem* item = Find.ListView1->topLevelItem(I);
    for (int c = 0; c < Find.ListView1->columnCount(); ++c) out.append(item->text(c));
    return out;
  }
  void DoubleClick(int Row) {
    QTreeWidgetItem* item = Find.ListView1->topLevelItem(Row);
    Find.ListView1->setCurrentItem(item);
    QApplication::processEvents();
    // visualItemRect answers in viewport coordinates, so the clicks go to the viewport and not to
    // the list itself. The single click comes first, as in a real double-click, so the item is
    // already the pressed one.
    const QRect r = Find.ListView1->visualItemRect(item);
    QTest::mouseClick(Find.ListView1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(Find.ListView1->viewport(), Qt::LeftButton, {}, r.center());
  }
};

TEST(FindWindow, SearchFillsTheListAndTheHistory) {
  TWindow w;
  EXPECT_EQ(w.Find.windowTitle(), "Find");
  EXPECT_FALSE(w.Find.ContentSearch->isChecked());
  w.Search("budget", true);
  ASSERT_EQ(w.Find.ListView1->topLevelItemCount(), 6);
  // The columns are caption, file name, kind, position in the tree, row identifier and a sixth
  // value. Position counts from 0 through the children: Projects is 0, so Budget 2004 is 1.
  EXPECT_EQ(w.Row(0), (QStringList{"Budget 2004", "", "Document", "1", QString::number(w.C.Id["doc"]), ""}));
  EXPECT_EQ(w.Row(1), (QStringList{"", "", "", "", "", ""})) << "a node outside the tree";
  // The position is that of the node Travel, 2, while the identifier is the file's own and not the
  // node's.
  EXPECT_EQ(w.Row(2), (QStringList{"Travel", "budget-2004.xls", "Files", "2", QString::number(w.C.Id["xls"]), ""}));
  EXPECT_EQ(w.Row(5), (QStringList{"Budget 2004", "", "nodes", "1", QString::number(w.C.Id["doc"]), ""}));
  EXPECT_EQ(w.Find.Hits()[0].Columns().size(), 6) << "a document hit has the empty sixth value";
  // With five values the sixth cell is never filled, yet Row still reads it as an empty string, so
  // only the count tells the two kinds apart.
  EXPECT_EQ(w.Find.Hits()[2].Columns().size(), 5);
  EXPECT_FALSE(w.Find.Progress->isVisible());

  // Return in the text searches too; each text enters the history once.
  w.Find.ComboBox1->setCurrentText("travel");
  QTest::keyClick(w.Find.ComboBox1->lineEdit(), Qt::Key_Return);
  // Content search is still on from the search before, but "travel" stands in one caption and in
  // no note or document, hence one hit.
  EXPECT_EQ(w.Find.ListView1->topLevelItemCount(), 1);
  w.Search("budget", false);
  // Without content only the file name budget-2004.xls and the caption Budget 2004 match; the four
  // hits from notes and document text drop out.
  EXPECT_EQ(w.Find.ListView1->topLevelItemCount(), 2);
  QStringList history;
  for (int i = 0; i < w.Find.ComboBox1->count(); ++i) history.append(w.Find.ComboBox1->itemText(i));
  EXPECT_EQ(history, (QStringList{"budget", "travel"}));
  EXPECT_EQ(w.Dialogs.Shown().size(), 0u);
}

TEST(FindWindow, DoubleClickingEachKindOfHitGoesToItsNodeAndView) {
  TWindow w;
  w.Search("budget", true);
  // Calls are compared in order: a document is shown before the tree gets the focus, a file or
  // picture after it. A caption hit, row 5, only selects its node.
  struct Case {
    int Row;
    std::vector<std::string> Calls;
  } cases[] = {
      {0, {"select Budget 2004", "document", "tree"}},
      {1, {}},  // outside the tree: nothing
      {2, {"select Travel", "tree", "file " + std::to_string(w.C.Id["xls"]) + " budget-2004.xls"}},
      {4, {"select Caf\xC3\xA9 Photos", "tree", "picture " + std::to_string(w.C.Id["ete"])}},
      {5, {"select Budget 2004", "tree"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    w.Host.Calls.clear();
    // The hit before may have hidden the window, so each case brings it back before clicking in
    // its list.
    w.Find.ShowFind();
    w.DoubleClick(c.Row);
    EXPECT_EQ(w.Host.Calls, c.Calls);
    EXPECT_EQ(w.Find.isVisible(), c.Calls.empty()) << "the window goes once a hit is gone to";
  }

  // The tree changed since the search: the node is found by its identifier.
  w.Host.Tree.NodeRootAdd();
  auto moved = w.C.Tree;
  // The swap works on a copy and gives Notes 0, Projects 1, Budget 2004 2. The hit in the list
  // still holds position 1, which is now Projects, so going by position would select the wrong
  // node.
  std::swap(moved[0], moved[1]);
  w.Host.Tree.SetNodes(moved);
  w.Host.Calls.clear();
  w.DoubleClick(0);
  EXPECT_EQ(w.Host.Calls, (std::vector<std::string>{"select Budget 2004", "document", "tree"}));
  EXPECT_EQ(w.Host.Tree.AbsoluteIndex(w.Host.Tree.currentItem()), 2);
}

TEST(FindWindow, CancelStopsTheSearchAndFailuresAreShown) {
  TWindow w;
  // The timer has to be set before Search, which returns only when the search is over. It fires
  // when events are next processed, so the click lands only if the search processes them while
  // running.
  QTimer::singleShot(0, w.Find.bnCancel, [&] { QTest::mouseClick(w.Find.bnCancel, Qt::LeftButton); });
  w.Search("budget", true);
  EXPECT_EQ(w.Find.ListView1->topLevelItemCount(), 0);
  EXPECT_FALSE(w.Find.bnCancel->isVisible());
  EXPECT_TRUE(w.Find.SpeedButton1->isEnabled());

  // Only the database component goes. The engine must stay because Find was built over it, and the
  // collection's destructor checks Db before closing it.
  w.C.Db.reset();  // the tables cannot be opened
  w.Search("budget", false);
  // The count covers the whole test, so exactly one dialog also proves that the cancelled search
  // showed none.
  ASSERT_EQ(w.Dialogs.Shown().size(), 1u);
  EXPECT_EQ(w.Dialogs.Shown()[0].DlgType, ui::TMsgDlgType::mtError);
  EXPECT_EQ(w.Find.ListView1->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace kv::organizer::search::test
