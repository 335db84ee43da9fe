// The real Kelvorin, in a test run, ended at every file change it makes
// while it closes a collection (the tree rows saved in two generations, the
// database disconnected): the collection opens again each time, with the
// tree as it was saved before or as the closing saved it, never less.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <functional>

#include "organizer/app/UnattendedCrash.h"
#include "tests/organizer/app/AppTestSupport.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer {
namespace {

using apptest::ReadFile;
using apptest::WaitFor;

// The rows of each generation of the saved tree.
std::pair<int, int> Generations(TDataForm& Data) {
  auto& T = Data.TblTreeBuild;
  int New = 0, Old = 0;
  for (T.First(); !T.GetEof(); T.Next()) ++(T.FieldByName("Type").GetAsString() == "New" ? New : Old);
  return {New, Old};
}

TEST(KelvorinCloseCrashTest, EveryChangeWhileClosingLeavesTheOldOrTheNewTree) {
  testing::TMainWindow M;
  const QString Home = M.Folder();
  const QString Pristine = M.Path("pristine");
  ASSERT_TRUE(QDir().mkpath(Pristine));
  // A collection whose tree was saved twice: the seeded three items, then four.
  const QString Made = QDir(Pristine).filePath("notes.adb");
  ASSERT_TRUE(M.Collection().NewDB(Made));
  M.Collection().SaveDB();
  ASSERT_TRUE(M.Collection().OpenDB(Made));
  M.Tree().setCurrentItem(M.Tree().ItemAt(0));
  M.Window->Nodes().NodeAdd();
  M.Collection().SaveDB();
  M.Window.reset();

  const QString Adb = M.Path("notes.adb"), Kbx = M.Path("notes.kbx");
  auto Restore = [&] {
    for (const char* Name : {"notes.adb", "notes.kbx"}) {
      QFile::remove(M.Path(Name));
      ASSERT_TRUE(QFile::copy(QDir(Pristine).filePath(Name), M.Path(Name)));
    }
    QFile::remove(M.Path("Plumbex.ini"));
    QFile::remove(M.Path("kelvorin.log"));
    M.Settings.WriteString("Database", "Location", Adb);
  };
  // Starts the program on the collection and ends it by SIGTERM, so that it
  // closes the collection; the exit code.
  auto RunClosing = [&](int CrashAt) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("KELVORIN_TEST_HOME", Home);
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert(kCrashAtVariable, QString::number(CrashAt));
    P.setProcessEnvironment(Env);
    P.setProcessChannelMode(QProcess::ForwardedChannels);
    P.start(KV_KELVORIN, {});
    EXPECT_TRUE(P.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return ReadFile(M.Path("kelvorin.log")).contains("started\n"); }, 60000, 10));
    EXPECT_TRUE(ReadFile(M.Path("kelvorin.log")).contains("opened " + Adb.toUtf8()))
        << ReadFile(M.Path("kelvorin.log")).constData();
    P.terminate();
    EXPECT_TRUE(P.waitForFinished(60000));
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
  };

  Restore();
  ASSERT_EQ(RunClosing(0), 0);
  const QByteArray Log = ReadFile(M.Path("kelvorin.log"));
  const auto Match = QRegularExpression("file changes (\\d+)").match(QString::fromUtf8(Log));
  ASSERT_TRUE(Match.hasMatch()) << Log.constData();
  const int Changes = Match.captured(1).toInt();
  ASSERT_GT(Changes, 0);
  RecordProperty("FileChangesWhileClosing", Changes);

  for (int At = 1; At <= Changes; ++At) {
    SCOPED_TRACE(At);
    Restore();
    ASSERT_EQ(RunClosing(At), kCrashExitCode);
    testing::TMainWindow Check;
    ASSERT_TRUE(Check.Collection().OpenDB(Adb)) << Check.Messages().join('\n').toStdString();
    Check.Tree().expandAll();
    EXPECT_EQ(Check.Tree().Count(), 4);
    const auto [New, Old] = Generations(*Check.Data);
    EXPECT_EQ(New, 4);
    EXPECT_TRUE(Old == 3 || Old == 4) << Old;
    Check.Collection().SaveDB();
  }
}

}  // namespace
}  // namespace kv::organizer
