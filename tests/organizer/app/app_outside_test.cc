// The organizer's foundations attacked from outside: what a dead instance
// leaves (an empty or garbled lock, its private folder), hostile runtime
// folders, program folders the user cannot write, and worker jobs whose
// error box lets the user start the next job.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <stdexcept>

#include "organizer/app/Locations.h"
#include "organizer/app/RuntimeFolder.h"
#include "organizer/app/SingleInstance.h"
#include "organizer/app/Worker.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

QCoreApplication& App() {
  static int Argc = 1;
  static char Name[] = "organizer_app_outside_test";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication* A = new QCoreApplication(Argc, Argv);
  return *A;
}

void WriteFile(const QString& Name, const QByteArray& Bytes) {
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  F.write(Bytes);
}

TEST(AppOutsideTest, ALockNamingNoOwnerIsNoRunningInstance) {
  App();
  for (const QByteArray& Content : {QByteArray(), QByteArray("garbage"), QByteArray("\n\n\n")}) {
    SCOPED_TRACE(Content.toStdString());
    kv::test::TempDir Dir;
    const QString Folder = Q(Dir.Path().string());
    WriteFile(Folder + "/kelvorin.lock", Content);
    TSingleInstance First(Folder);
    ASSERT_TRUE(First.Claim());
    TSingleInstance Second(Folder);
    EXPECT_FALSE(Second.Claim());
  }
}

}  // namespace
}  // namespace kv::organizer
