// The operation guard on real windows: other commands are out of reach while
// an operation runs, progress is shown and events processed at most once per
// interval, and Cancel pressed in the progress window stops a real archive
// repair and a real import, leaving the archive as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/QtDialogService.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using namespace std::chrono_literals;
using archive::TParcelon;
using testing::Bytes;
using testing::EntryNames;
using testing::Get;
using testing::Put;

TEST(ProgressThrottle, LetsOneReportThroughPerInterval) {
  TProgressThrottle t(50ms);
  int64_t now = 1000;
  t.SetClock([&] { return now; });
  EXPECT_TRUE(t.Due());  // the first report is shown at once
  EXPECT_FALSE(t.Due());
  now += 49;
  EXPECT_FALSE(t.Due());
  now += 1;
  EXPECT_TRUE(t.Due());
  EXPECT_FALSE(t.Due());
  t.Restart();
  EXPECT_TRUE(t.Due());
}

// A main window with a command, a command that is off, and a button.
class GuardTest : public ::testing::Test {
 protected:
  GuardTest() {
    Command = Main.addAction(QStringLiteral("Compact"));
    Command->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    Off = Main.addAction(QStringLiteral("Recover node"));
    Off->setEnabled(false);
    QObject::connect(Command, &QAction::triggered, [this] { ++Commands; });
    Button = new QPushButton(QStringLiteral("Open"), &Main);
    Main.setCentralWidget(Button);
    QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
    Main.show();
  }

  // Every Tick is due: the clock moves a whole interval per look.
  void EveryTickDue() {
    Guard.Throttle().SetClock([this] { return Now += 50; });
  }

  // Presses Cancel in Window once its gauge reaches Percent (checked whenever
  // the operation lets events run).
  void CancelAt(TOperationWindow& Window, QProgressBar& Gauge, int Percent) {
    auto* poll = new QTimer(&Window);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll, Percent] {
      if (Gauge.value() < Percent) return;
      poll->stop();
      PressedAt = Gauge.value();
      QTest::mouseClick(Window.bnCancel, Qt::LeftButton);
    });
    poll->start(0);
  }

  bool App = (kv::testing::TestApp(), true);  // before any widget
  TOperationGuard Guard;  // outlives the windows
  QMainWindow Main;
  QAction* Command;
  QAction* Off;
  QPushButton* Button;
  int Commands = 0;
  int Clicks = 0;
  int64_t Now = 0;
  int PressedAt = -1;
};

TEST_F(GuardTest, OnlyTheProgressWindowIsLiveWhileAnOperationRuns) {
  TFormProgressCancel progress(Guard, &Main);
  int64_t now = 0;
  Guard.Throttle().SetClock([&] { return now; });
  bool nestedRan = false;
  int posted = 0;
  auto post = [&] { QTimer::singleShot(0, [&] { ++posted; }); };
  const bool ran = Guard.Run(progress, [&] {
    EXPECT_TRUE(Guard.Busy());
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(Command->isEnabled());
    // Nothing else starts: not another operation, not a click, not a shortcut.
    EXPECT_FALSE(Guard.Run(progress, [&] { nestedRan = true; }));
    QTest::mouseClick(Button, Qt::LeftButton);
    QTest::keyClick(&Main, Qt::Key_K, Qt::ControlModifier);
    Command->trigger();
    // Events run on the first report, then once per 50 ms.
    post();
    EXPECT_FALSE(Guard.Tick(nullptr));
    EXPECT_EQ(posted, 1);
    post();
    now += 49;
    Guard.Tick(nullptr);
    EXPECT_EQ(posted, 1);
    now += 1;
    Guard.Tick(nullptr);
    EXPECT_EQ(posted, 2);
    // The progress window takes its Cancel click; each form hears it.
    QTest::mouseClick(progress.bnCancel, Qt::LeftButton);
    EXPECT_TRUE(Guard.Tick(nullptr));
    EXPECT_TRUE(progress.DatabaseProgress(40, QStringLiteral("NodeData"), 10));
    // A question the operation asks is answered as usual.
    kv::testing::OnNextModal([](QWidget* Box) {
      for (QPushButton* b : Box->findChildren<QPushButton*>())
        if (b->text() == "&No") QTest::mouseClick(b, Qt::LeftButton);
      if (Box->isVisible()) static_cast<QDialog*>(Box)->done(-1);  // the click did not get through
    });
    EXPECT_EQ(ui::TQtDialogService(&Main).MessageDlg("Overwrite?", ui::TMsgDlgType::mtConfirmation,
                                                     ui::mbYes | ui::mbNo),
              ui::TModalResult::mrNo);
    // Escape is Cancel too, and leaves the window up.
    progress.SetCancelled(false);
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_TRUE(progress.isVisible());
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(nestedRan);
  EXPECT_EQ(Clicks, 0);
  EXPECT_EQ(Commands, 0);
  EXPECT_FALSE(Guard.Busy());
  // Everything is back as it was, the command that was off stays off.
  EXPECT_TRUE(Command->isEnabled());
  EXPECT_FALSE(Off->isEnabled());
  QTest::mouseClick(Button, Qt::LeftButton);
  EXPECT_EQ(Clicks, 1);
  // An operation that fails gives the commands back too.
  EXPECT_THROW(Guard.Run(progress, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
  EXPECT_FALSE(Guard.Busy());
  EXPECT_TRUE(Command->isEnabled());
  // The finished window lingers, then goes; showing it again clears Cancelled.
  progress.SetLinger(0);
  progress.CloseProgress();
  EXPECT_EQ(progress.Indicator->value(), 100);
  QTRY_VERIFY(!progress.isVisible());
  progress.SetCancelled(true);
  progress.show();
  EXPECT_FALSE(progress.Cancelled());
}

TEST_F(GuardTest, CancelStopsAnArchiveRepairAndKeepsTheArchive) {
  kv::test::TempDir dir;
  const std::string path = dir / "notes.kbx";
  {
    TParcelon a(path, TParcelon::kModeCreate, "", "", "", 0);
    for (int i = 0; i < 120; ++i) Put(a, "f" + std::to_string(i), Bytes(3000, uint32_t(i)));
  }
  TParcelon a(path, TParcelon::kModeReadWrite, "", "", "", 0);
  TFormProgressCancel progress(Guard, &Main);
  progress.InitProgressForm(QStringLiteral("Compacting KBX file"), QStringLiteral("Repairing..."));
  a.OnProgress = progress.ArchiveCallback();
  EveryTickDue();
  CancelAt(progress, *progress.Indicator, 30);
  std::string log;
  bool repaired = true;
  ASSERT_TRUE(Guard.Run(progress, [&] { repaired = a.RepairFile(log, true); }));
  EXPECT_FALSE(repaired);
  EXPECT_NE(log.find("cancelled"), std::string::npos) << log;
  EXPECT_GE(PressedAt, 30);
  EXPECT_LT(progress.Indicator->value(), 100);
  // The archive is whole: every file as written, no rebuild left beside it.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(Get(a, "f" + std::to_string(i)), Bytes(3000, uint32_t(i))) << i;
  EXPECT_EQ(EntryNames(a).size(), 120u);
  EXPECT_FALSE(std::filesystem::exists(path + "_new"));
  // Started afresh, the same repair runs to its end.
  progress.InitProgressForm(QStringLiteral("Compacting KBX file"), QStringLiteral("Repairing..."));
  ASSERT_TRUE(Guard.Run(progress, [&] { repaired = a.RepairFile(log, true); }));
  EXPECT_TRUE(repaired) << log;
}

TEST_F(GuardTest, CancelStopsAnImportFromTheFileAddWindow) {
  kv::test::TempDir dir;
  const std::string path = dir / "notes.kbx";
  const std::string host = dir / "large.bin";
  {
    // Six chunks of the import's 1 MiB copy, each reported.
    const auto data = Bytes(6 << 20, 7);
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  const auto old = Bytes(10000, 3);
  {
    TParcelon a(path, TParcelon::kModeCreate, "", "", "", 0);
    Put(a, "\\big.bin", old);
  }
  TParcelon a(path, TParcelon::kModeReadWrite, "", "", "", 0);
  a.SetThreadCount(1);
  TfrmAdding adding(Guard, &Main);
  adding.ShowOperation(QStringLiteral("Importing file"), QString::fromStdString(host));
  a.OnFileProgress = adding.FileProgressCallback();
  EveryTickDue();
  CancelAt(adding, *adding.Indicator, 30);
  EXPECT_THROW(Guard.Run(adding, [&] { a.ImportFile(host, "\\big.bin"); }), EOperationCancelled);
  EXPECT_GE(PressedAt, 30);
  EXPECT_LT(adding.Indicator->value(), 100);
  // The stored file is the old one, and no half-imported entry is left,
  // neither in this object nor in the file as another open reads it.
  EXPECT_EQ(Get(a, "\\big.bin"), old);
  EXPECT_EQ(EntryNames(a), std::vector<std::string>{"big.bin"});
  {
    TParcelon reread(path, TParcelon::kModeReadOnly, "", "", "", 0);
    EXPECT_EQ(Get(reread, "\\big.bin"), old);
    EXPECT_EQ(EntryNames(reread), std::vector<std::string>{"big.bin"});
  }
  // The stream form throws as well; a later import goes through whole.
  auto stream = adding.StreamCallback();
  EXPECT_THROW(Guard.Run(adding,
                         [&] {
                           adding.SetCancelled(true);
                           stream(10);
                         }),
               EOperationCancelled);
  adding.SetCancelled(false);
  a.OnFileProgress = nullptr;
  a.ImportFile(host, "\\big.bin");
  EXPECT_EQ(Get(a, "\\big.bin"), testing::ReadHostFile(host));
}

// The engine's form: its progress event's abort flag, set from the progress
// window's answer, stops a whole-stream copy part way.
TEST_F(GuardTest, CancelStopsAnEngineCopyThroughItsAbortFlag) {
  TFormProgressCancel progress(Guard, &Main);
  const auto data = Bytes(40 * engine::TZYRStream::DefaultBlockSize, 5);
  engine::TZYRMemoryStream source, dest;
  source.Write(data.data(), int64_t(data.size()));
  source.OnProgress = [&](engine::TZYRStream&, double Percent, bool& Abort) {
    Abort = progress.DatabaseProgress(Percent, QStringLiteral("NodeData"), Percent);
  };
  EveryTickDue();
  CancelAt(progress, *progress.TableIndicator, 30);
  ASSERT_TRUE(Guard.Run(progress, [&] { source.SaveToStream(dest); }));
  EXPECT_TRUE(source.Aborted());
  EXPECT_EQ(progress.lbTableName->text(), "NodeData");
  EXPECT_GE(PressedAt, 30);
  EXPECT_GT(dest.Size(), 0);
  EXPECT_LT(dest.Size(), int64_t(data.size()));
}

}  // namespace
}  // namespace kv::organizer
