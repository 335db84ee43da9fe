// The find window of the real main window: shown by its three commands,
// going to each kind of hit selects the node in the tree and the view's tab,
// and the data module's bound tables stay on their rows.
#include <QComboBox>
#include <QCheckBox>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "organizer/search/FrmFind.h"
#include "tests/organizer/app/MainWindowSamples.h"
#include "tests/organizer/search/SearchSamples.h"

namespace kv::organizer::search::test {
namespace {

using organizer::testing::TMainWindow;

int32_t Append(engine::sql::TZYRTable& Table, const char* IdField,
               const std::vector<std::pair<const char*, std::string>>& Values) {
  Table.Append();
  for (const auto& [field, value] : Values) Table.FieldByName(field).SetAsString(value);
  Table.Post();
  return Table.FieldByName(IdField).GetAsInteger();
}

TEST(FindInMainWindow, HitsLeadToTheirNodeAndViewAndTheBoundTablesStay) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  ASSERT_TRUE(M.Collection().NewDB(M.Path("find.adb")));
  TDataForm& d = *M.Data;
  const int32_t doc = Append(d.TblNodeData, "NodeID", {{"Nodetype", "Document"}, {"Data", Rtf("budget plan")}});
  const int32_t files = Append(d.TblNodeData, "NodeID", {{"Nodetype", "Files"}});
  const int32_t pics = Append(d.TblNodeData, "NodeID", {{"Nodetype", "Pictures"}});
  Append(d.TblFiles, "FileID", {{"NodeID", std::to_string(files)}, {"FilenameOnly", "budget.xls"}});
  Append(d.tblPictures, "PictureID", {{"NodeID", std::to_string(pics)}, {"Filename", "/p/budget.png"}});
  M.Tree().SetNodes({Item("Start", -1, {Item("Plans", doc), Item("Sheets", files)}), Item("Photos", pics),
                     Item("Budget ideas", -1)});
  // The bound tables on rows of their own.
  d.TblNodeData.First();
  d.TblNodeData.Next();
  ASSERT_EQ(d.TblNodeData.FieldByName("NodeID").GetAsInteger(), files);

  auto* find = W.findChild<TfrmFind*>();
  ASSERT_TRUE(find);
  for (QAction* a : {W.NodeSearch, W.TbSearch, W.HkFind}) {
    find->hide();
    a->trigger();
    EXPECT_TRUE(find->isVisible()) << a->text().toStdString();
  }
  find->ComboBox1->setCurrentText("budget");
  find->ContentSearch->setChecked(true);
  find->SpeedButton1->click();
  ASSERT_EQ(find->ListView1->topLevelItemCount(), 4);
  EXPECT_EQ(d.TblNodeData.FieldByName("NodeID").GetAsInteger(), files) << "the bound table did not move";
  EXPECT_EQ(d.TblNodeData.GetState(), engine::sql::TZYRDataSetState::Browse);

  struct Case {
    int Row;
    const char* Node;
    int Tab;
  } cases[] = {{0, "Plans", 0}, {1, "Sheets", 2}, {2, "Photos", 3}, {3, "Budget ideas", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Node);
    find->ShowFind();
    W.TabControl()->setCurrentIndex(1);
    find->ListView1->setCurrentItem(find->ListView1->topLevelItem(c.Row));
    find->ListView1DblClick();
    ASSERT_TRUE(M.Tree().currentItem());
    EXPECT_EQ(M.Tree().currentItem()->text(0), c.Node);
    EXPECT_EQ(W.TabControl()->currentIndex(), c.Tab < 0 ? 1 : c.Tab);
    EXPECT_FALSE(find->isVisible());
  }

  // Closed: the find window does not reopen the collection.
  M.Collection().SaveDB();
  find->ShowFind();
  find->SpeedButton1->click();
  EXPECT_EQ(find->ListView1->topLevelItemCount(), 0);
  EXPECT_FALSE(d.ZYRDatabase1.GetConnected());
}

}  // namespace
}  // namespace kv::organizer::search::test
