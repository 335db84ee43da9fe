// The node properties window (every node type chosen by keys, closing
// without OK), About's statistics against the engine's own figures (and in
// 64 bits past 4 GiB) and file properties stored on close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "archive/Parcelon.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/text/SizeText.h"
#include "organizer/windows/About.h"
#include "organizer/windows/EditNode.h"
#include "organizer/windows/FileProp.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/organizer/data/DataFormTestSupport.h"
#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer {
namespace {

using kv::ui::TModalResult;
using kv::ui::tree::TNodeTree;

// Runs the node properties, About and file properties windows on a test collection and a newly
// created archive, with queued handlers playing the user. Each handler runs while its window is
// open, so it must be queued before the call that opens the window. Results are then read from
// outside the window: rows by SQL, the tree item, the archive's folders or the settings file. One
// test needs none of this and checks the statistics lines from a hand-filled set of figures.
struct SmallWindows : ::testing::Test {
  test::TCollection C;
  kv::ui::TScriptedDialogService Dialogs;
  // The archive file lies in the collection's temporary directory, so C must be declared before
  // this member.
  std::unique_ptr<archive::TParcelon> Archive = std::make_unique<archive::TParcelon>(
      C.Dir.File("notes.kbx"), archive::TParcelon::kModeCreate, "", "", "", 2);
  TNodeTree Tree;
  TFrmEditNode EditNode{C.Form->DSNodeData, C.Form->DSType};
  QStringList Typed;  // what OnTyped heard

  SmallWindows() {
    // The window gets a plain pointer; the fixture keeps ownership of the archive.
    EditNode.SetArchive(Archive.get());
    EditNode.OnTyped = [this](QTreeWidgetItem*, const QString& Type) { Typed << Type; };
  }
  ~SmallWindows() override { Archive.reset(); }
};

// Chooses Type in the list with the keys Home and Down, as a user does.
void ChooseType(QComboBox* Combo, const char* Type) {
  // Home selects the first entry, so the walk down does not depend on what was selected before.
  QTest::keyClick(Combo, Qt::Key_Home);
  // The count bounds the walk: a type missing from the list ends the loop after that many presses
  // and fails the check below.
  for (int i = 0; i < Combo->count() && Combo->currentText() != Type; ++i) QTest::keyClick(Combo, Qt::Key_Down);
  EXPECT_EQ(Combo->currentText(), Type);
}

void TypeNode(TFrmEditNode& W, const char* Type, const char* Caption, const char* Notes) {
  ChooseType(W.cbNodeType, Type);
  // Only the caption is cleared, because the window fills it with the item's text. The notes are
  // typed onto whatever is already there.
  W.edCaption->clear();
  QTest::keyClicks(W.edCaption, Caption);
  QTest::keyClicks(W.meNotes, Notes);
  QTest::keyClick(W.bnOk, Qt::Key_Space);
}

TEST_F(SmallWindows, EveryNodeTypeIsSetByKeys) {
  // Pairs each type name with the tree image its item must show after OK.
  const struct {
    const char* Type;
    int Image;
  } types[] = {{"Root", TNodeTree::kImageRoot},
               {"Document", TNodeTree::kImageDocument},
               {"SpreadSheet", TNodeTree::kImageSpreadSheet},
               {"Files", TNodeTree::kImageFiles},
               {"Pictures", TNodeTree::kImagePictures}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.Type);
    // Every type gets a new item, so each pass also covers creating the row and the archive
    // folder.
    QTreeWidgetItem* item = Tree.NodeRootAdd();
    Dialogs.AnswerWindow([&](QDialog& W) {
      // Casting to a reference throws std::bad_cast if a different window was opened, so a wrong
      // window cannot pass unnoticed.
      auto& w = dynamic_cast<TFrmEditNode&>(W);
      EXPECT_EQ(w.edCaption->text(), item->text(0));
      EXPECT_TRUE(w.lbStatus0->text().startsWith("ID: "));
      TypeNode(w, t.Type, (std::string("Node ") + t.Type).c_str(), "some notes");
    });
    ASSERT_TRUE(EditNode.Execute(Dialogs, Tree, item));
    // Read only after Execute, which gives a fresh item its identifier; the row and the folder are
    // both looked up by it.
    const QString id = TNodeTree::Identifier(item);
    // Sheet is NULL for every type, "SpreadSheet" included: choosing a type does not create a
    // sheet.
    EXPECT_EQ(C.Rows("select Nodetype, Notes, Sheet from NodeData where NodeID = " + id.toStdString()),
              std::vector<std::string>{std::string(t.Type) + "|some notes|NULL"});
    EXPECT_EQ(TNodeTree::TypeName(item), t.Type);
    EXPECT_EQ(TNodeTree::ImageIndex(item), t.Image);
    EXPECT_EQ(item->text(0), QString("Node ") + t.Type);
    // The node's folder is a backslash and its identifier, so node 7 would have "\7".
    EXPECT_TRUE(Archive->DirectoryExists("\\" + id.toStdString()));
    // Typed grows through the whole loop, so only its last entry belongs to this pass.
    EXPECT_EQ(Typed.back(), t.Type);
  }
  EXPECT_EQ(Dialogs.Unanswered(), 0);
}

TEST_F(SmallWindows, ClosingWithoutOkLeavesNoRowAndNoChange) {
  // A fresh item: the row made for the opening goes again.
  QTreeWidgetItem* fresh = Tree.NodeRootAdd();
  Dialogs.AnswerWindow([](QDialog& W) {
    auto& w = dynamic_cast<TFrmEditNode&>(W);
    ChooseType(w.cbNodeType, "Document");
    QTest::keyClicks(w.meNotes, "typed");
    W.reject();
  });
  EXPECT_FALSE(EditNode.Execute(Dialogs, Tree, fresh));
  EXPECT_TRUE(C.Rows("select NodeID from NodeData").empty());
  // The item has no identifier either, so nothing in the tree points to the removed row and the
  // next opening starts afresh.
  EXPECT_TRUE(TNodeTree::Identifier(fresh).isEmpty());
  // A typed node keeps what it had, even after a later post of the table.
  Dialogs.AnswerWindow([](QDialog& W) { TypeNode(dynamic_cast<TFrmEditNode&>(W), "Files", "Kept", "first"); });
  // The same item is now accepted with OK, which gives the cancelled edit below a stored state to
  // fall back to.
  ASSERT_TRUE(EditNode.Execute(Dialogs, Tree, fresh));
  Dialogs.AnswerWindow([](QDialog& W) {
    auto& w = dynamic_cast<TFrmEditNode&>(W);
    ChooseType(w.cbNodeType, "Pictures");
    // The leading space matters: had the edit survived, the notes would read "first and more" and
    // not "first".
    QTest::keyClicks(w.meNotes, " and more");
    W.reject();
  });
  EXPECT_FALSE(EditNode.Execute(Dialogs, Tree, fresh));
  // Appending and posting another row would also write out an edit still pending on this table, so
  // a cancel that merely closed the window would show up in the query below.
  C.Form->TblNodeData.Append();
  C.Form->TblNodeData.Post();
  EXPECT_EQ(C.Rows("select Nodetype, Notes from NodeData where NodeID = " + TNodeTree::Identifier(fresh).toStdString()),
            std::vector<std::string>{"Files|first"});
  EXPECT_EQ(TNodeTree::TypeName(fresh), "Files");
  EXPECT_EQ(fresh->text(0), "Kept");
}

TEST(AboutStatistics, LinesInSixtyFourBits) {
  TCollectionFigures f;
  f.Version = "4.06 ";
  // One byte short of 64 KB: 65535 / 1024 is 63.999, which rounds to the "64.00 KB" expected
  // below.
  f.PageSize = 65535;
  // 70000 * 65535 is 4587450000 bytes, or 4.27 GB. Cut to 32 bits it would be 292482704 bytes,
  // about 279 MB.
  f.TotalPages = 70000;  // 4.27 GiB: past 32 bits
  f.FreePages = 20000;   // 1.22 GiB
  f.UsedPages = 50000;
  // 50000 of 70000 pages is 71.428..., shown with two decimals as 71.43.
  f.UsedPercent = 50000.0 / 70000.0 * 100.0;
  f.BackupMode = "High";
  // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int.
  f.ArchiveSize = int64_t(5) << 30;
  f.ArchiveFree = 1536;
  const TStatisticsLines l = StatisticsLines(f, StatisticsCaptions());
  EXPECT_EQ(l[0], "Database Format Version: 4.06 ");
  EXPECT_EQ(l[1], "Page Size: 64.00 KB");
  EXPECT_EQ(l[2], "Free Pages: 20000 (1.22 GB)");
  EXPECT_EQ(l[3], "Total Pages: 70000 (4.27 GB)");
  EXPECT_EQ(l[4], "Used Pages: 50000 (3.05 GB)");
  EXPECT_EQ(l[5], "Density: 71.43 %");
  EXPECT_EQ(l[6], "Backup Mode: High");
  EXPECT_EQ(l[7], "DiskSize: 5.00 GB");
  EXPECT_EQ(l[8], "DiskFree: 1.50 KB");
  // Without a backup mode or an archive the captions stay.
  const TStatisticsLines bare = StatisticsLines(TCollectionFigures{}, StatisticsCaptions());
  // An empty mode leaves the caption without a trailing space or a value.
  EXPECT_EQ(bare[6], "Backup Mode:");
  EXPECT_EQ(bare[7], "");
}

TEST_F(SmallWindows, AboutShowsTheEnginesFigures) {
  const QString ini = QString::fromStdString(C.Dir.File("Plumbex.ini"));
  kv::ui::settings::TSettingsFile settings(ini);
  TfrmAbout about;
  auto& db = C.Form->ZYRDatabase1;
  std::vector<QString> shown;
  Dialogs.AnswerWindow([&](QDialog& W) {
    auto& a = dynamic_cast<TfrmAbout&>(W);
    EXPECT_FALSE(a.bnOk->isHidden());
    // The texts are copied while the window is open and compared after ShowAbout returns.
    for (QLabel* l : a.Statistics) shown.push_back(l->text());
    QTest::keyClick(a.bnOk, Qt::Key_Space);
  });
  about.ShowAbout(Dialogs, &db, Archive.get(), &settings);
  ASSERT_EQ(shown.size(), size_t(kStatisticsLines));
  // Held in 64 bits so that the page counts multiplied by it below do not overflow.
  const int64_t page = db.GetOptions().GetPageSize();
  EXPECT_EQ(shown[0], "Database Format Version: 4.06 ");
  EXPECT_EQ(shown[1], "Page Size: " + SizeText(page));
  EXPECT_EQ(shown[2], QString("Free Pages: %1 (%2)").arg(db.GetFreePageCount()).arg(SizeText(db.GetFreePageCount() * page)));
  EXPECT_EQ(shown[3], QString("Total Pages: %1 (%2)").arg(db.GetTotalPageCount()).arg(SizeText(db.GetTotalPageCount() * page)));
  EXPECT_EQ(shown[4], QString("Used Pages: %1 (%2)").arg(db.GetUsedPageCount()).arg(SizeText(db.GetUsedPageCount() * page)));
  EXPECT_EQ(shown[5], "Density: " + QString::number(db.GetUsedPercent(), 'f', 2) + " %");
  EXPECT_EQ(shown[6], "Backup Mode:");  // no section yet: written, the caption stays
  EXPECT_EQ(shown[7], "DiskSize: " + SizeText(Archive->GetArchiveSize()));
  EXPECT_EQ(shown[8], "DiskFree: " + SizeText(Archive->GetFreeSpaceSize()));
  EXPECT_GT(db.GetTotalPageCount(), 0);
  // Showing the window wrote this default, since the settings file had no such section. The second
  // showing then reads it back as "Backup Mode: Fast".
  EXPECT_EQ(settings.ReadString("Backup", "Compression"), std::optional<QString>("Fast"));
  // Shown again: the section's first value.
  Dialogs.AnswerWindow([&](QDialog& W) { EXPECT_EQ(dynamic_cast<TfrmAbout&>(W).Statistics[6]->text(), "Backup Mode: Fast"); });
  about.ShowAbout(Dialogs, &db, Archive.get(), &settings);
}

TEST_F(SmallWindows, FilePropertiesAreStoredWhenTheWindowCloses) {
  auto& files = C.Form->TblFiles;
  // Posts a node first because the file row needs its NodeID, which the table assigns on its own.
  const int64_t node = [&] {
    C.Form->TblNodeData.Append();
    C.Form->TblNodeData.Post();
    return C.Form->TblNodeData.FieldByName("NodeID").GetAsLargeInt();
  }();
  files.Append();
  files.FieldByName("NodeID").SetAsLargeInt(node);
  files.FieldByName("Filename").SetAsString("report_01.doc");
  files.FieldByName("FilenameOnly").SetAsString("report");
  // The path is the node's folder between backslashes, "\7\" for node 7.
  files.FieldByName("FilePath").SetAsString("\\" + std::to_string(node) + "\\");
  files.Post();
  TfrmFileProp prop(C.Form->DSFiles);
  int refilled = 0;
  // Counts the calls, so the check below catches a callback that is missed as well as one that
  // comes twice.
  prop.OnClosed = [&] { ++refilled; };
  Dialogs.AnswerWindow([](QDialog& W) {
    auto& p = dynamic_cast<TfrmFileProp&>(W);
    EXPECT_EQ(p.lbFilename->text(), "report_01.doc");
    EXPECT_TRUE(p.Located->isChecked());
    // Selecting everything makes the typed name replace "report" and not add to it.
    p.FilenameOnly->selectAll();
    QTest::keyClicks(p.FilenameOnly, "Quarterly report");
    QTest::keyClicks(p.Notes, "For the board");
    W.reject();  // closed without OK
  });
  prop.Execute(Dialogs, true);
  EXPECT_EQ(refilled, 1);
  // Filename keeps "report_01.doc": editing FilenameOnly changes the displayed name alone, and
  // both edits are stored although the window was closed by reject().
  EXPECT_EQ(C.Rows("select FilenameOnly, Notes, Filename from NodeFiles"),
            std::vector<std::string>{"Quarterly report|For the board|report_01.doc"});
}

}  // namespace
}  // namespace kv::organizer
