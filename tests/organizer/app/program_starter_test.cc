// The program starter against fake desktop handlers, set up as the desktop
// sets them up (.desktop files and mimeapps.list in XDG folders of the test's
// own): one edits the file and exits, one returns at once (it would hand the
// file to a running program), and one type has no handler at all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "organizer/app/ProgramStarter.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

void Write(const QString& Name, const QByteArray& Bytes) {
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  F.write(Bytes);
}

QByteArray Read(const QString& Name) {
  QFile F(Name);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

class ProgramStarterTest : public ::testing::Test {
 protected:
  // GIO reads the XDG folders once per process: every case shares them.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "organizer_program_starter_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication* App = new QCoreApplication(Argc, Argv);
    (void)App;
    Root = new kv::test::TempDir;
    const QString R = QString::fromStdString(Root->Path().string());
    for (const char* Sub : {"data/applications", "config", "empty", "files"}) QDir(R).mkpath(Sub);
    qputenv("XDG_DATA_HOME", QFile::encodeName(R + "/data"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(R + "/empty"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(R + "/config"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(R + "/empty"));
    qunsetenv("XDG_CURRENT_DESKTOP");
    // The system's type database, but none of its applications.
    QFile::link("/usr/share/mime", R + "/data/mime");
    auto Handler = [&](const QString& Id, const QByteArray& Script, const char* Mime) {
      const QString Program = R + "/" + Id + ".sh";
      Write(Program, "#!/bin/sh\n" + Script);
      QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      Write(R + "/data/applications/" + Id + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + Id.toUtf8() + "\nExec=" + QFile::encodeName(Program) +
                " %f\nMimeType=" + Mime + ";\n");
    };
    Handler("kvfake-edit", "printf ' edited' >> \"$1\"\n", "text/plain");
    Handler("kvfake-atonce", "exit 0\n", "text/csv");
    // Records its arguments, NUL-separated, and edits the first.
    Handler("kvfake-args",
            "printf '%s\\0' \"$#\" \"$@\" > \"" + QFile::encodeName(R) + "/args\"\nprintf ' edited' >> \"$1\"\n",
            "text/markdown");
    Write(R + "/config/mimeapps.list",
          "[Default Applications]\ntext/plain=kvfake-edit.desktop\ntext/csv=kvfake-atonce.desktop\n"
          "text/markdown=kvfake-args.desktop\n");
  }
  static void TearDownTestSuite() { delete Root; }
  static QString File(const QString& Name) {
    return QString::fromStdString(Root->Path().string()) + "/files/" + Name;
  }
  static kv::test::TempDir* Root;
};
kv::test::TempDir* ProgramStarterTest::Root = nullptr;

TEST_F(ProgramStarterTest, AHandlerThatEditsAndExitsEndsTheRun) {
  const QString Note = File("my note.txt");
  Write(Note, "hello");
  TProgramStarter Starter;
  QSignalSpy Finished(&Starter, &TProgramStarter::Finished);
  QSignalSpy Watching(&Starter, &TProgramStarter::WatchingFile);
  ASSERT_TRUE(Starter.Start(Note)) << Starter.LastError().toStdString();
  EXPECT_EQ(Starter.Command(), Note);
  // One program at a time.
  EXPECT_FALSE(Starter.Start(Note));
  EXPECT_EQ(Starter.LastError(), "First close " + Note + " before executing another program");
  ASSERT_TRUE(Finished.wait(30000));
  EXPECT_EQ(Finished.takeFirst().at(0).toString(), Note);
  EXPECT_EQ(Read(Note), "hello edited");
  EXPECT_TRUE(Starter.Command().isEmpty());
  EXPECT_EQ(Watching.size(), 0);
}

TEST_F(ProgramStarterTest, AHandlerThatReturnsAtOnceIsFollowedByItsFile) {
  const QString Table = File("table.csv");
  Write(Table, "a,b\n");
  TProgramStarter Starter;
  Starter.SetQuickReturn(600000);  // however slowly the handler starts, it returned "at once"
  Starter.SetQuietTime(50);
  QSignalSpy Finished(&Starter, &TProgramStarter::Finished);
  QSignalSpy Watching(&Starter, &TProgramStarter::WatchingFile);
  ASSERT_TRUE(Starter.Start(Table)) << Starter.LastError().toStdString();
  ASSERT_TRUE(Watching.wait(30000));
  EXPECT_EQ(Finished.size(), 0);
  EXPECT_EQ(Starter.Command(), Table);
  // The program it handed the file to saves it the safe way: a new file renamed over it.
  Write(Table + ".new", "a,b\n1,2\n");
  ASSERT_TRUE(QFile::remove(Table));
  ASSERT_TRUE(QFile::rename(Table + ".new", Table));
  ASSERT_TRUE(Finished.wait(30000));
  EXPECT_EQ(Finished.takeFirst().at(0).toString(), Table);
  EXPECT_TRUE(Starter.Command().isEmpty());
}

// A file name reaches the handler as its one argument, whole: nothing in it
// is taken as a shell command, an option or a field code of the handler.
TEST_F(ProgramStarterTest, FileNamesReachTheHandlerAsOneArgument) {
  const QString Root = QString::fromStdString(ProgramStarterTest::Root->Path().string());
  const QString Names[] = {"with space.md",        "quote'\"s.md",          "new\nline.md", "-rf.md",
                           "--help.md",            "$(touch pwned).md",     "`touch pwned`;x.md",
                           "%f %u %k %c.md",       "back\\slash & tab\t.md", "caf\u00e9 \u2028.md"};
  for (const QString& Name : Names) {
    SCOPED_TRACE(Name.toStdString());
    const QString Path = File(Name);
    Write(Path, "hello");
    QFile::remove(Root + "/args");
    TProgramStarter Starter;
    QSignalSpy Finished(&Starter, &TProgramStarter::Finished);
    ASSERT_TRUE(Starter.Start(Path)) << Starter.LastError().toStdString();
    ASSERT_TRUE(Finished.wait(30000));
    EXPECT_EQ(Read(Root + "/args"), "1" + QByteArray(1, '\0') + QFile::encodeName(Path) + QByteArray(1, '\0'));
    EXPECT_EQ(Read(Path), "hello edited");
  }
  EXPECT_FALSE(QFile::exists(Root + "/files/pwned"));
  EXPECT_FALSE(QFile::exists("pwned"));
}

// The file handed on is deleted while it is watched: the run ends (its
// import then finds no file), it does not wait for ever.
TEST_F(ProgramStarterTest, AWatchedFileThatIsDeletedEndsTheRun) {
  const QString Table = File("deleted.csv");
  Write(Table, "a,b\n");
  TProgramStarter Starter;
  Starter.SetQuickReturn(600000);
  Starter.SetQuietTime(50);
  QSignalSpy Finished(&Starter, &TProgramStarter::Finished);
  QSignalSpy Watching(&Starter, &TProgramStarter::WatchingFile);
  ASSERT_TRUE(Starter.Start(Table)) << Starter.LastError().toStdString();
  ASSERT_TRUE(Watching.wait(30000));
  ASSERT_TRUE(QFile::remove(Table));
  ASSERT_TRUE(Finished.wait(30000));
  EXPECT_TRUE(Starter.Command().isEmpty());
}

TEST_F(ProgramStarterTest, NoHandlerStartsNothing) {
  const QString Picture = File("picture.png");
  Write(Picture, "not really");
  TProgramStarter Starter;
  EXPECT_FALSE(Starter.Start(Picture));
  EXPECT_EQ(Starter.LastError(), "No application is associated with " + Picture);
  EXPECT_TRUE(Starter.Command().isEmpty());
}

}  // namespace
}  // namespace kv::organizer
