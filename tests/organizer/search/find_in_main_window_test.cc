// The find window of the real main window: shown by its three commands,
// going to each kind of hit selects the node in the tree and the view's tab
// (a found file or picture with notes in its notes' window), and the data
// module's bound tables stay on their rows.
#include <QComboBox>
#include <QCheckBox>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "organizer/app/MainViews.h"
#include "organizer/search/FrmFind.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"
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
  const int32_t noted = Append(d.TblFiles, "FileID",
                               {{"NodeID", std::to_string(files)}, {"FilenameOnly", "plan.txt"}, {"Notes", "budget"}});
  Append(d.tblPictures, "PictureID", {{"NodeID", std::to_string(pics)}, {"Filename", "/p/budget.png"}});
  const int32_t sea = Append(d.tblPictures, "PictureID",
                             {{"NodeID", std::to_string(pics)}, {"Filename", "/p/sea.png"}, {"Notes", "budget"}});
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
  ASSERT_EQ(find->ListView1->topLevelItemCount(), 6);
  EXPECT_EQ(d.TblNodeData.FieldByName("NodeID").GetAsInteger(), files) << "the bound table did not move";
  EXPECT_EQ(d.TblNodeData.GetState(), engine::sql::TZYRDataSetState::Browse);

  // A file or picture with notes opens in its notes' window on its own row;
  // one without selects its file in the list, or focuses the picture grid.
  struct Case {
    int Row;
    const char* Node;
    int Tab;
    const char* Window;  // the modal window shown, if any
  } cases[] = {{0, "Plans", 0, nullptr},       {1, "Sheets", 2, nullptr},          {2, "Sheets", 2, "frmFileProp"},
               {3, "Photos", 3, nullptr},      {4, "Photos", 3, "frmPictureNotes"}, {5, "Budget ideas", -1, nullptr}};
  TFilesView& fileList = *W.Views().Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    find->ShowFind();
    W.TabControl()->setCurrentIndex(1);
    const size_t shown = M.Dialogs.Shown().size();
    find->ListView1->setCurrentItem(find->ListView1->topLevelItem(c.Row));
    find->ListView1DblClick();
    ASSERT_TRUE(M.Tree().currentItem());
    EXPECT_EQ(M.Tree().currentItem()->text(0), c.Node);
    EXPECT_EQ(W.TabControl()->currentIndex(), c.Tab < 0 ? 1 : c.Tab);
    EXPECT_FALSE(find->isVisible());
    ASSERT_EQ(M.Dialogs.Shown().size(), shown + (c.Window ? 1 : 0));
    if (c.Window) {
      EXPECT_EQ(M.Dialogs.Shown().back().Text, c.Window);
    }
    if (c.Tab == 2) {
      const std::optional<int64_t> selected = fileList.SelectedFileID();
      ASSERT_TRUE(selected);
      fileList.Store().Find(*selected);
      EXPECT_EQ(d.TblFiles.FieldByName("FilenameOnly").GetAsString(), c.Window ? "plan.txt" : "budget.xls");
      if (c.Window) {
        EXPECT_EQ(*selected, noted);
      }
    }
    if (c.Tab == 3 && c.Window) {
      EXPECT_EQ(d.tblPictures.FieldByName("PictureID").GetAsInteger(), sea);
    }
    if (c.Tab == 3) {
      EXPECT_EQ(W.focusWidget(), W.Views().Pictures()->DBCtrlGrid1);
    }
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
