// The worker helper: progress reaches the main thread in order and once per
// percentage, an exception of the job is shown with its thread's name, one
// job runs at a time, and Wait finishes a job exactly once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <future>

#include "archive/KBXException.h"
#include "organizer/app/Worker.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/app/AppTestSupport.h"

namespace kv::organizer {
namespace {

using apptest::App;

TEST(WorkerTest, ProgressReachesTheMainThreadOncePerPercentage) {
  App();
  kv::ui::TScriptedDialogService Dialogs;
  TWorker Worker("Export", Dialogs);
  std::vector<int> Seen;
  bool OnMain = true;
  QObject::connect(&Worker, &TWorker::Progress, [&](int P) {
    Seen.push_back(P);
    OnMain = OnMain && QThread::currentThread() == App().thread();
  });
  QSignalSpy Finished(&Worker, &TWorker::Finished);
  std::string ThreadName;
  ASSERT_TRUE(Worker.Start([&](const TWorker::TReport& Report) {
    char Name[16] = {};
    ::pthread_getname_np(::pthread_self(), Name, sizeof Name);
    ThreadName = Name;
    for (int Block = 0; Block <= 1000; Block++) Report(Block / 10);  // ten reports per percent
  }));
  ASSERT_TRUE(Finished.wait(10000));
  EXPECT_EQ(Finished.takeFirst().at(0).toBool(), true);
  EXPECT_EQ(ThreadName, "Export");
  EXPECT_TRUE(OnMain);
  std::vector<int> Expected(101);
  for (int I = 0; I <= 100; I++) Expected[I] = I;
  EXPECT_EQ(Seen, Expected);
  EXPECT_TRUE(Dialogs.Shown().empty());
  EXPECT_FALSE(Worker.Running());
}

TEST(WorkerTest, AnExceptionIsShownWithItsThread) {
  App();
  kv::ui::TScriptedDialogService Dialogs;
  TWorker Worker("Export", Dialogs);
  QSignalSpy Finished(&Worker, &TWorker::Finished);
  ASSERT_TRUE(Worker.Start([](const TWorker::TReport&) {
    throw kv::archive::EKBXException("TKBXFileStream.Read - stream read error");
  }));
  ASSERT_TRUE(Finished.wait(10000));
  EXPECT_EQ(Finished.takeFirst().at(0).toBool(), false);
  ASSERT_EQ(Dialogs.Shown().size(), 1u);
  EXPECT_EQ(Dialogs.Shown()[0].Text, "Thread \"Export\": TKBXFileStream.Read - stream read error");
  EXPECT_EQ(Dialogs.Shown()[0].DlgType, kv::ui::TMsgDlgType::mtError);
}

TEST(WorkerTest, OneJobAtATimeAndWaitFinishesItOnce) {
  App();
  kv::ui::TScriptedDialogService Dialogs;
  TWorker Worker("Export", Dialogs);
  QSignalSpy Finished(&Worker, &TWorker::Finished);
  QSignalSpy Progress(&Worker, &TWorker::Progress);
  std::promise<void> Release;
  std::shared_future<void> Released = Release.get_future().share();
  ASSERT_TRUE(Worker.Start([Released](const TWorker::TReport& Report) {
    Report(10);
    Released.wait();
  }));
  EXPECT_TRUE(Worker.Running());
  EXPECT_FALSE(Worker.Start([](const TWorker::TReport&) {}));
  Release.set_value();
  Worker.Wait();  // closing a collection waits so
  EXPECT_FALSE(Worker.Running());
  EXPECT_EQ(Finished.size(), 1);
  // What the ended job had posted is dropped: no second end, no late progress.
  QCoreApplication::processEvents();
  EXPECT_EQ(Finished.size(), 1);
  EXPECT_EQ(Progress.size(), 0);
  // The next job runs as usual.
  ASSERT_TRUE(Worker.Start([](const TWorker::TReport& Report) { Report(100); }));
  ASSERT_TRUE(Finished.wait(10000));
  EXPECT_EQ(Finished.size(), 2);
  EXPECT_EQ(Progress.size(), 1);
}

}  // namespace
}  // namespace kv::organizer
