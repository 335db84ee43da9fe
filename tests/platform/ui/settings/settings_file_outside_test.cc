// The settings file attacked from outside: crafted bytes (huge lines, NUL
// bytes, bytes that are no UTF-8, byte-order marks, CR-only line ends,
// duplicates, "=" in odd places) read as Python's configparser reads them
// where the two agree and written back byte for byte; files that are links,
// folders, pipes, read-only or unreadable; a write that fails half way, a
// writer killed mid-write, and two processes writing at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "platform/ui/settings/SettingsError.h"
#include "platform/ui/settings/SettingsFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/PythonLines.h"
#include "tests/support/TempDir.h"

namespace kv::ui::settings {
namespace {

using Pairs = std::vector<TSettingsPair>;

QByteArray ReadBytes(const std::string& Name) {
  QFile F(QString::fromStdString(Name));
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const std::string& Name, const QByteArray& Bytes) {
  QFile F(QString::fromStdString(Name));
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(F.write(Bytes), Bytes.size());
}

struct CraftedCase {
  const char* Name;
  QByteArray Bytes;
  const char* Section;
  Pairs Expected;
};

// Every crafted file reads as expected, is written back unchanged byte for
// byte, and a new key changes only the end of the file.
TEST(SettingsOutsideTest, CraftedFilesReadAndKeptByteForByte) {
  const QByteArray Huge(1 << 20, 'v');
  const std::vector<CraftedCase> Cases = {
      {"empty file", "", "Database", {}},
      {"only a byte-order mark", "\xEF\xBB\xBF", "Database", {}},
      {"a byte-order mark, CRLF", "\xEF\xBB\xBF[Database]\r\nLocation=/a.adb\r\n", "Database",
       {{"Location", "/a.adb"}}},
      {"a huge value", "[Grid]\nBig=" + Huge + "\n", "Grid", {{"Big", QString::fromLatin1(Huge)}}},
      {"NUL bytes in a key and a value", QByteArray("[S]\nA\0B=x\0y\n", 12), "S",
       {{QString("A") + QChar(0) + "B", QString("x") + QChar(0) + "y"}}},
      {"bytes that are no UTF-8 in names", "[\xFF\xFE]\n\xC3=\x80\n[S]\nk=v\n", "S", {{"k", "v"}}},
      {"a line that is only \"=\"", "[S]\n=\nk=v\n", "S", {{"", ""}, {"k", "v"}}},
      {"\"==\" and spaces around", "[S]\n  k  ==  v = w  \n", "S", {{"k", "=  v = w"}}},
      {"a header left open is a pair", "[S]\n[T=1\n", "S", {{"[T", "1"}}},
      {"text after a header's bracket", "[S] trailing\nk=v\n", "S", {{"k", "v"}}},
      {"a header holding \"=\"", "[a=b]\nk=v\n", "a=b", {{"k", "v"}}},
      {"the first of duplicate keys and sections", "[S]\nk=1\nk=2\n[s]\nk=3\n", "S", {{"k", "1"}, {"k", "2"}}},
      {"CR-only line ends are no line ends", "[S]\rk=v\r", "S", {}},
      {"a lone CR inside a CRLF file", "[S]\r\nk=a\rb\r\n", "S", {{"k", "a\rb"}}},
      {"tabs and form feeds are trimmed", "[S]\n\tk\t=\fv\v\n", "S", {{"k", "v"}}},
      {"a UTF-16 byte-order mark is no text of ours", QByteArray("\xFF\xFE[\0S\0]\0\n\0", 10), "S", {}},
  };
  for (const CraftedCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSettingsDocument D = TSettingsDocument::Parse(C.Bytes);
    EXPECT_EQ(D.Serialize(), C.Bytes);
    EXPECT_EQ(D.ReadSection(C.Section), C.Expected);
    D.WriteString("Kelvorin.Test", "Key", "Value");
    const QByteArray After = D.Serialize();
    EXPECT_TRUE(After.startsWith(C.Bytes));
    EXPECT_TRUE(After.endsWith("[Kelvorin.Test]\nKey=Value\n") ||
                After.endsWith("[Kelvorin.Test]\r\nKey=Value\r\n"))
        << After.right(40).toStdString();
    EXPECT_EQ(TSettingsDocument::Parse(After).ReadSection("Kelvorin.Test"), (Pairs{{"Key", "Value"}}));
    EXPECT_EQ(TSettingsDocument::Parse(After).ReadSection(C.Section), C.Expected);
  }
}

// Where the two readers agree on the rules (no duplicates, "=" only, whole
// line comments, no continuation lines), Python reads what this class reads.
TEST(SettingsOutsideTest, CraftedFilesReadAsPythonReadsThem) {
  kv::test::TempDir Dir;
  const QByteArray Text =
      "\xEF\xBB\xBF; comment\r\n[Database]\r\nLocation = /srv/a=b/caf\xC3\xA9.adb \r\n\r\n# x\r\n"
      "[Backup]\r\nDirectory=c:\\x\\\r\nCompression=\r\n[Odd Name.1]\r\nk=v;not a comment #\r\n";
  WriteBytes(Dir / "Plumbex.ini", Text);
  const auto Lines = kv::test::RunPythonLines(
      "import configparser\n"
      "p = configparser.ConfigParser(interpolation=None, delimiters=('=',), comment_prefixes=(';', '#'),\n"
      "                              inline_comment_prefixes=None, strict=True)\n"
      "p.optionxform = str\n"
      "with open(r'" + Dir / "Plumbex.ini" + "', encoding='utf-8-sig') as f:\n"
      "    p.read_file(f)\n"
      "for s in p.sections():\n"
      "    for k, v in p.items(s):\n"
      "        print(s + '|' + k + '|' + v)\n");
  const TSettingsFile File(QString::fromStdString(Dir / "Plumbex.ini"));
  std::vector<std::string> Ours;
  for (const char* Section : {"Database", "Backup", "Odd Name.1"})
    for (const TSettingsPair& P : File.ReadSection(Section))
      Ours.push_back((QString(Section) + "|" + P.Key + "|" + P.Value).toStdString());
  EXPECT_EQ(Ours, Lines);
  EXPECT_EQ(Ours.size(), 4u);
}

// The file as the file system may hand it over.
TEST(SettingsOutsideTest, LinksFoldersAndPipes) {
  kv::test::TempDir Dir;
  const std::string Real = Dir / "real.ini", Link = Dir / "Plumbex.ini";

  // A link to the real file (a settings file kept elsewhere): a write goes
  // into the file it points to and leaves the link a link.
  WriteBytes(Real, "[Database]\nLocation=/a.adb\n");
  ::chmod(Real.c_str(), 0640);
  ASSERT_EQ(::symlink(Real.c_str(), Link.c_str()), 0);
  TSettingsFile Linked(QString::fromStdString(Link));
  Linked.WriteString("Database", "Location", "/b.adb");
  struct stat St {};
  ASSERT_EQ(::lstat(Link.c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  EXPECT_EQ(ReadBytes(Real), "[Database]\nLocation=/b.adb\n");
  ASSERT_EQ(::stat(Real.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0640u);

  // A folder or a pipe in the file's place is no settings file: an error,
  // not an empty file nor a wait for a writer.
  for (const std::string& Name : {Dir / "folder.ini", Dir / "pipe.ini"}) {
    SCOPED_TRACE(Name);
    if (Name.ends_with("folder.ini")) ASSERT_EQ(::mkdir(Name.c_str(), 0700), 0);
    else ASSERT_EQ(::mkfifo(Name.c_str(), 0600), 0);
    TSettingsFile File(QString::fromStdString(Name));
    EXPECT_THROW(File.Load(), ESettingsError);
    EXPECT_THROW(File.WriteString("Skin", "Skinned", "1"), ESettingsError);
  }
}

// Modes are kept: a read-only file is not replaced, an unreadable one is not
// taken for an empty one.
TEST(SettingsOutsideTest, ReadOnlyAndUnreadableFiles) {
  kv::test::TempDir Dir;
  const std::string ReadOnly = Dir / "readonly.ini", Unreadable = Dir / "unreadable.ini";
  const int Failed = kv::test::AsOrdinaryUser(Dir.Path().string(), [&] {
    const QByteArray Text = "[Skin]\nSkinned=1\n";
    for (const std::string& Name : {ReadOnly, Unreadable}) {
      QFile F(QString::fromStdString(Name));
      if (!F.open(QIODevice::WriteOnly) || F.write(Text) != Text.size()) return 1;
    }
    ::chmod(ReadOnly.c_str(), 0444);
    ::chmod(Unreadable.c_str(), 0200);
    TSettingsFile Locked(QString::fromStdString(ReadOnly));
    if (Locked.ReadString("Skin", "Skinned") != "1") return 2;
    try {
      Locked.WriteString("Skin", "Skinned", "0");
      return 3;
    } catch (const ESettingsError&) {
    }
    TSettingsFile Hidden(QString::fromStdString(Unreadable));
    try {
      Hidden.WriteString("Skin", "Other", "1");
      return 4;
    } catch (const ESettingsError&) {
    }
    ::chmod(Unreadable.c_str(), 0600);
    if (ReadBytes(ReadOnly) != Text || ReadBytes(Unreadable) != Text) return 5;
    return 0;
  });
  EXPECT_EQ(Failed, 0);
}

// A write that fails half way (a full disk: here the file size limit) is
// an error and leaves the old file whole.
TEST(SettingsOutsideTest, AFailedWriteLeavesTheOldFile) {
  kv::test::TempDir Dir;
  const std::string Name = Dir / "Plumbex.ini";
  const QByteArray Old = "[Database]\nLocation=/a.adb\n";
  WriteBytes(Name, Old);
  const int Rc = kv::test::InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    try {
      TSettingsFile(QString::fromStdString(Name)).WriteString("Grid", "Big", QString(4096, 'x'));
    } catch (const ESettingsError&) {
      return 7;
    }
    return 0;
  });
  EXPECT_EQ(Rc, 7);
  EXPECT_EQ(ReadBytes(Name), Old);
  EXPECT_EQ(QDir(QString::fromStdString(Dir.Path().string())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST(SettingsOutsideTest, AWriterKilledMidWriteLeavesOldOrNew) {
  kv::test::TempDir Dir;
  const std::string Name = Dir / "Plumbex.ini";
  const QString Big(256 * 1024, 'v');
  WriteBytes(Name, "[Database]\nLocation=/a.adb\n");
  std::vector<QByteArray> Seen;
  for (int Round = 0; Round < 12; Round++) {
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Child = kv::test::StartChild([&] {  // writes until killed
      ::close(Ready[0]);
      TSettingsFile File(QString::fromStdString(Name));
      for (int I = 0;; I++) {
        File.WriteString("Grid", "Big", QString::number(I) + Big);
        if (I == 0) [[maybe_unused]] auto N = ::write(Ready[1], "x", 1);
      }
      return 0;
    });
    ::close(Ready[1]);
    char C;
    ASSERT_EQ(::read(Ready[0], &C, 1), 1);
    ::close(Ready[0]);
    ::usleep(useconds_t(Round * 3000));
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    const TSettingsDocument D = TSettingsDocument::Parse(ReadBytes(Name));
    const auto Value = D.ReadString("Grid", "Big");
    ASSERT_TRUE(Value.has_value()) << "round " << Round;
    EXPECT_TRUE(Value->endsWith(Big)) << "round " << Round;
    EXPECT_EQ(D.ReadString("Database", "Location"), "/a.adb");
  }
  // No half-written copies are left beside it either.
  EXPECT_EQ(QDir(QString::fromStdString(Dir.Path().string())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"Plumbex.ini"});
}

// Two processes changing different keys at once: no change of either is lost.
TEST(SettingsOutsideTest, TwoWritersAtOnceLoseNoChange) {
  kv::test::TempDir Dir;
  const std::string Name = Dir / "Plumbex.ini";
  constexpr int kKeys = 60;
  std::vector<pid_t> Children;
  for (const char* Section : {"First", "Second"}) {
    const pid_t Child = kv::test::StartChild([&] {
      TSettingsFile File(QString::fromStdString(Name));
      for (int I = 0; I < kKeys; I++) File.WriteString(Section, "K" + QString::number(I), QString::number(I));
      return 0;
    });
    Children.push_back(Child);
  }
  for (pid_t Child : Children) EXPECT_EQ(kv::test::WaitChild(Child), 0);
  const TSettingsFile File(QString::fromStdString(Name));
  EXPECT_EQ(File.ReadSection("First").size(), size_t(kKeys));
  EXPECT_EQ(File.ReadSection("Second").size(), size_t(kKeys));
}

}  // namespace
}  // namespace kv::ui::settings
