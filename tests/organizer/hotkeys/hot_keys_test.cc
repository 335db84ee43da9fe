// The hot keys by QTest: they act while the program is active, and do
// nothing while it is inactive, while a modal window is up or while a long
// operation runs; the view-dependent keys act on the shown view.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "organizer/hotkeys/HotKeys.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/search/FrmFind.h"
#include "organizer/windows/ProgressCancel.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer::hotkeys {
namespace {

using organizer::testing::TMainWindow;

struct TWindow : TMainWindow {
  TFrmMain& W = *Window;
  search::TfrmFind* Find = W.findChild<search::TfrmFind*>();
  THotKeys* Hot = W.findChild<THotKeys*>();
  std::vector<std::string> Calls;

  TWindow() {
    kv::testing::HandBackActivationOnHide();
    EXPECT_TRUE(Collection().NewDB(Path("keys.adb")));
    W.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&W));
  }
  void Activate() {
    QApplication::setActiveWindow(&W);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&W));
  }
  void Press(QWidget* Target, Qt::Key Key) {
    QTest::keyClick(Target, Key, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
  }
  // What Ctrl+Alt+F and Ctrl+Alt+A did, pressed on Target.
  std::pair<bool, bool> FindAndExpand(QWidget* Target) {
    Find->hide();
    const bool expand = W.AutoExpand();
    Press(Target, Qt::Key_F);
    Press(Target, Qt::Key_A);
    return {Find->isVisible(), W.AutoExpand() != expand};
  }
};

TEST(HotKeys, ActOnlyWhileTheProgramIsActiveAndFree) {
  TWindow w;
  ASSERT_TRUE(w.Find && w.Hot);
  EXPECT_EQ(w.FindAndExpand(&w.W), std::make_pair(true, true));

  // Inactive: another program has the focus.
  QApplication::setActiveWindow(nullptr);
  EXPECT_FALSE(w.Hot->MayAct());
  EXPECT_EQ(w.FindAndExpand(&w.W), std::make_pair(false, false));
  w.Activate();

  // A modal window is up.
  QDialog modal(&w.W);
  modal.setModal(true);
  modal.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&modal));
  EXPECT_EQ(w.FindAndExpand(&modal), std::make_pair(false, false));
  modal.hide();  // the main window is active again

  // A long operation runs.
  std::pair<bool, bool> during;
  w.W.Guard().Run(*w.W.ProgressWindow(), [&] { during = w.FindAndExpand(&w.W); });
  w.W.ProgressWindow()->hide();
  EXPECT_EQ(during, std::make_pair(false, false));

  w.Activate();
  EXPECT_EQ(w.FindAndExpand(&w.W), std::make_pair(true, true)) << "and again once free";
}

TEST(HotKeys, DeleteInsertSaveAndRunActOnTheShownView) {
  TWindow w;
  THotKeyTargets& t = w.Hot->Targets;
  bool pictures = false, files = false, selected = false;
  t.PicturesShown = [&] { return pictures; };
  t.FilesShown = [&] { return files; };
  t.FileSelected = [&] { return selected; };
  auto record = [&](const char* Name) { return [&w, Name] { w.Calls.push_back(Name); }; };
  t.DeletePicture = record("delete picture");
  t.DeleteFile = record("delete file");
  t.AddPicture = record("add picture");
  t.AddFile = record("add file");
  t.SavePicture = record("save picture");
  t.ExportFile = record("export file");
  t.ShowBigPicture = record("big picture");
  t.OpenFile = record("open file");
  struct Case {
    bool Pictures, Files, Selected;
    std::vector<std::string> Calls;  // after D, I, S, R
  } cases[] = {
      {true, false, false, {"delete picture", "add picture", "save picture", "big picture"}},
      {false, true, true, {"delete file", "add file", "export file", "open file"}},
      {false, true, false, {"add file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Calls.front());
    pictures = c.Pictures, files = c.Files, selected = c.Selected;
    w.Calls.clear();
    for (Qt::Key k : {Qt::Key_D, Qt::Key_I, Qt::Key_S, Qt::Key_R}) w.Press(&w.W, k);
    EXPECT_EQ(w.Calls, c.Calls);
  }

  // Neither view: a new child node, and its deletion.
  pictures = files = false;
  w.Tree().setCurrentItem(w.Tree().ItemAt(0));
  const int before = w.Tree().Count();
  w.Press(&w.W, Qt::Key_I);
  EXPECT_EQ(w.Tree().Count(), before + 1);
  w.Calls.clear();
  w.Press(&w.W, Qt::Key_S);
  w.Press(&w.W, Qt::Key_R);
  EXPECT_TRUE(w.Calls.empty());
}

}  // namespace
}  // namespace kv::organizer::hotkeys
