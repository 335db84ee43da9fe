// End to end: a self-extracting backup made from the built restore program
// with the archive library is run as its own process (unattended, see
// restore/UnattendedRun.h) and the tree it extracts is compared with the
// files that went into the archive. The program's own bytes hold the part
// and archive signatures as constants, so the search for the appended
// archive must pass over those false hits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"

namespace kv::restore {
namespace {

namespace fs = std::filesystem;
using kv::archive::TKBXFileStream;
using kv::archive::TParcelon;
using kv::archive::test::ReadAll;
using kv::archive::test::TempDir;
using kv::archive::test::WriteAll;

// Relative path -> content; folders end in "/" and have no content.
using Tree = std::map<std::string, std::vector<uint8_t>>;

Tree ReadTree(const fs::path& Root) {
  Tree T;
  for (const auto& E : fs::recursive_directory_iterator(Root)) {
    const std::string Rel = fs::relative(E.path(), Root).generic_string();
    if (E.is_directory()) T[Rel + "/"] = {};
    else T[Rel] = ReadAll(E.path().string());
  }
  return T;
}

std::vector<uint8_t> Bytes(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

std::vector<uint8_t> RandomBytes(size_t N, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::vector<uint8_t> V(N);
  for (auto& B : V) B = uint8_t(Gen());
  return V;
}

// The originals: nested and empty folders, empty, small, text and binary
// files larger than one compression block.
Tree Originals() {
  std::string Text;
  for (int I = 0; I < 20000; ++I) Text += "line " + std::to_string(I) + " of the notes\n";
  return {
      {"readme.txt", Bytes("Restore me.\n")},
      {"empty.bin", {}},
      {"docs/", {}},
      {"docs/notes.txt", Bytes(Text)},
      {"docs/2024/", {}},
      {"docs/2024/photo.raw", RandomBytes(700000, 1)},
      {"docs/2024/deeper/", {}},
      {"docs/2024/deeper/empty folder/", {}},
      {"empty top/", {}},
      {"name with spaces.dat", RandomBytes(4096, 2)},
  };
}

struct Backup {
  std::string Sfx;       // the self-extracting program
  std::string Password;  // archive password ("" for none)
};

// Stores Files in a new archive (compressed; the file named OwnFile gets its
// own password "own") and makes a self-extracting program of it.
Backup MakeBackup(const TempDir& Dir, const Tree& Files, const std::string& Password,
                  const std::string& OwnFile = {}) {
  const std::string Kbx = Dir / "backup.kbx";
  {
    TParcelon A(Kbx, TParcelon::kModeCreate, Password, "", "", kv::archive::zlibNormal);
    for (const auto& [Path, Content] : Files) {
      const std::string Stored = "\\" + Path;
      if (Path.back() == '/') {
        EXPECT_TRUE(A.ForceDirectories(Stored.substr(0, Stored.size() - 1))) << Path;
        continue;
      }
      const std::string Host = Dir / "in.tmp";
      WriteAll(Host, Content);
      TKBXFileStream S(&A, Stored, TParcelon::kModeCreate, Path == OwnFile ? "own" : "");
      S.LoadFromFile(Host);
    }
  }
  Backup B{Dir / "Backup.exe", Password};
  kv::archive::MakeSFX(Kbx, KV_VARNOTH, B.Sfx);
  return B;
}

struct RunResult {
  int ExitCode = -1;
  std::vector<std::string> Log;  // the dialogs shown, one per line, and the outcome
};

// Runs Program unattended with the script lines; the log goes beside it.
RunResult RunUnattended(const TempDir& Dir, const std::string& Program, const std::vector<std::string>& Script) {
  const std::string ScriptFile = Dir / "script.txt", LogFile = Dir / "log.txt";
  std::ofstream(ScriptFile) << "log " << LogFile << "\n";
  for (const std::string& L : Script) std::ofstream(ScriptFile, std::ios::app) << L << "\n";
  fs::remove(LogFile);

  QProcess P;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("VARNOTH_AUTOTEST", QString::fromStdString(ScriptFile));
  Env.insert("QT_QPA_PLATFORM", "offscreen");
  P.setProcessEnvironment(Env);
  P.setProcessChannelMode(QProcess::ForwardedChannels);
  P.start(QString::fromStdString(Program), {});
  RunResult R;
  if (!P.waitForStarted(30000) || !P.waitForFinished(300000)) {
    P.kill();
    P.waitForFinished();
    ADD_FAILURE() << "the program did not run to its end";
    return R;
  }
  R.ExitCode = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
  std::ifstream In(LogFile);
  for (std::string L; std::getline(In, L);) R.Log.push_back(L);
  return R;
}

void ExpectNoExecBits(const fs::path& Root) {
  for (const auto& E : fs::recursive_directory_iterator(Root)) {
    if (!E.is_regular_file()) continue;
    struct stat St;
    ASSERT_EQ(::stat(E.path().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0111, 0u) << E.path();
  }
}

// Without a password nothing is asked; the program proposes its own folder,
// and the whole tree comes back, empty folders included.
TEST(SelfExtractingBackupTest, ExtractsTheWholeTreeWithoutQuestions) {
  TempDir Dir;
  const Tree Files = Originals();
  const Backup B = MakeBackup(Dir, Files, "");
  struct stat St;
  ASSERT_EQ(::stat(B.Sfx.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0755u);

  const std::string Dest = Dir / "restored";
  const RunResult R = RunUnattended(Dir, B.Sfx, {"dest " + Dest});
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Log, std::vector<std::string>({"proposed " + Dir.Path().string() + "/", "outcome extracted"}));
  EXPECT_EQ(ReadTree(Dest), Files);
  ExpectNoExecBits(Dest);
}

// A protected archive: the masked password box comes back after a wrong
// password, a stored file with its own password asks for it by name, and
// everything is extracted.
TEST(SelfExtractingBackupTest, AsksForThePasswords) {
  TempDir Dir;
  const Tree Files = Originals();
  const Backup B = MakeBackup(Dir, Files, "S3cret pass", "docs/notes.txt");
  const std::string Dest = Dir / "restored";
  const RunResult R = RunUnattended(
      Dir, B.Sfx, {"dest " + Dest, "input wrong", "message OK", "input S3cret pass", "input bad", "input own"});
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Log, std::vector<std::string>({
                       "proposed " + Dir.Path().string() + "/",
                       "input [Enter password] Password:  (masked)",
                       "message [Error] Wrong password.",
                       "input [Enter password] Password:  (masked)",
                       "input [Password for \"\\docs\\notes.txt\"] Enter password:  (masked)",
                       "input [Password for \"\\docs\\notes.txt\"] Enter password:  (masked)",
                       "outcome extracted",
                   }));
  EXPECT_EQ(ReadTree(Dest), Files);
}

TEST(SelfExtractingBackupTest, CancellingThePasswordExtractsNothing) {
  TempDir Dir;
  const Backup B = MakeBackup(Dir, Originals(), "pw");
  const std::string Dest = Dir / "restored";
  const RunResult R = RunUnattended(Dir, B.Sfx, {"dest " + Dest, "input-cancel"});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_FALSE(fs::exists(Dest));
}

// Existing files are asked about one by one: No keeps the first, All replaces
// it and every later one without asking again; files not there are written
// without a question. Ticking "Overwrite existing files" replaces all silently.
TEST(SelfExtractingBackupTest, OverwriteQuestions) {
  TempDir Dir;
  const Tree Files = Originals();
  const Backup B = MakeBackup(Dir, Files, "");
  const std::string Dest = Dir / "restored";
  const std::vector<std::string> Existing = {"readme.txt", "docs/notes.txt", "docs/2024/photo.raw"};
  auto Plant = [&] {
    for (const std::string& F : Existing) {
      fs::create_directories((fs::path(Dest) / F).parent_path());
      WriteAll((fs::path(Dest) / F).string(), Bytes("old " + F));
    }
  };
  Plant();
  const RunResult R = RunUnattended(Dir, B.Sfx, {"dest " + Dest, "message No", "message All"});
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_EQ(R.Log.size(), 4u);
  EXPECT_EQ(R.Log.back(), "outcome extracted");
  // The file asked about first was kept; every other file is the stored one.
  const std::string Prefix = "message [Confirm] Overwrite ";
  ASSERT_EQ(R.Log[1].rfind(Prefix, 0), 0u) << R.Log[1];
  const std::string FirstAsked = R.Log[1].substr(Prefix.size(), R.Log[1].find("\\n") - Prefix.size());
  EXPECT_EQ(R.Log[2].rfind(Prefix, 0), 0u) << R.Log[2];
  const std::string Kept = FirstAsked;  // named below the destination
  EXPECT_NE(std::find(Existing.begin(), Existing.end(), Kept), Existing.end()) << FirstAsked;
  EXPECT_NE(R.Log[1].find("\\nWith file \\"), std::string::npos) << R.Log[1];
  Tree Want = Files;
  Want[Kept] = Bytes("old " + Kept);
  EXPECT_EQ(ReadTree(Dest), Want);

  Plant();
  const RunResult Silent = RunUnattended(Dir, B.Sfx, {"dest " + Dest, "overwrite"});
  EXPECT_EQ(Silent.ExitCode, 0);
  EXPECT_EQ(Silent.Log.size(), 2u);
  EXPECT_EQ(ReadTree(Dest), Files);
}

// A damaged backup is reported with what is damaged: a broken archive
// header stops it before anything is asked; damaged file data stops the
// extraction with an error naming the extraction.
TEST(SelfExtractingBackupTest, DamagedBackupSaysWhatFailed) {
  TempDir Dir;
  const Backup B = MakeBackup(Dir, Originals(), "");
  std::vector<uint8_t> Image = ReadAll(B.Sfx);
  const std::string Sig = "AAKBXSGN";
  // The archive header follows the last part header; the stub may hold the text too.
  auto It = std::find_end(Image.begin(), Image.end(), Sig.begin(), Sig.end());
  ASSERT_NE(It, Image.end());
  const size_t Header = size_t(It - Image.begin());

  struct Case {
    const char* Name;
    size_t At;  // byte flipped
    std::string Want;
  };
  // A data page of the large file, found through its page map in the archive the backup was made of.
  size_t DataPage = 0;
  {
    TParcelon A(Dir / "backup.kbx", 0, "", "", "", 0);
    const auto& E = A.Directory().ReadItem(A.Directory().ResolvePath("\\docs\\2024\\photo.raw"));
    kv::archive::TKBXPageRecord Map;
    A.PageFile().InitPage(Map);
    ASSERT_TRUE(A.PageFile().ReadPage(Map, E.FirstMapPage));
    DataPage = size_t(kv::archive::LoadLE32s(Map.Data.data() + 4));
  }
  // A bad file is left out and named; the other files are extracted.
  const Case Cases[] = {
      {"header", Header + 20, "message [Error] Cannot open file '" + B.Sfx + "'\\n"},
      {"file data", Header + DataPage * 4096 + 100,
       "message [Warning] These entries were not extracted:\\n\\docs\\2024\\photo.raw - "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> Damaged = Image;
    Damaged[C.At] ^= 0x5A;
    WriteAll(B.Sfx, Damaged);
    ::chmod(B.Sfx.c_str(), 0755);
    const RunResult R = RunUnattended(Dir, B.Sfx, {"dest " + (Dir / "out"), "message OK"});
    EXPECT_EQ(R.ExitCode, 2);
    ASSERT_EQ(R.Log.size(), 3u);
    EXPECT_EQ(R.Log[1].rfind(C.Want, 0), 0u) << R.Log[1];
    EXPECT_GT(R.Log[1].size(), C.Want.size() + 10) << "the reason is missing";
  }
}

// Nothing is written outside the destination: a link planted where a stored
// folder goes is not followed, the entries below it are listed as left out,
// and a destination that cannot be a folder is reported.
TEST(SelfExtractingBackupTest, DestinationIsNeverLeft) {
  TempDir Dir;
  const Backup B = MakeBackup(Dir, Originals(), "");
  const fs::path Dest = Dir / "restored", Outside = Dir / "outside";
  fs::create_directories(Dest);
  fs::create_directories(Outside);
  fs::create_directory_symlink(Outside, Dest / "docs");
  const RunResult R = RunUnattended(Dir, B.Sfx, {"dest " + Dest.string(), "message OK"});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_TRUE(fs::is_empty(Outside));
  ASSERT_EQ(R.Log.size(), 3u);
  EXPECT_EQ(R.Log[1].rfind("message [Warning] These entries were not extracted:\\n\\docs", 0), 0u) << R.Log[1];
  // Everything outside the linked folder was extracted.
  EXPECT_EQ(ReadAll((Dest / "readme.txt").string()), Bytes("Restore me.\n"));
  EXPECT_TRUE(fs::is_directory(Dest / "empty top"));

  WriteAll(Dir / "a file", Bytes("x"));
  const RunResult F = RunUnattended(Dir, B.Sfx, {"dest " + (Dir / "a file") + "/sub", "message OK"});
  EXPECT_EQ(F.ExitCode, 2);
  ASSERT_EQ(F.Log.size(), 3u);
  EXPECT_NE(F.Log[1].find("cannot be created"), std::string::npos) << F.Log[1];
}

// Bad entries of a backup (a duplicate name, an unsafe folder name, a damaged
// size, a broken folder chain) are each named as not extracted, and every
// file before and after them is extracted; duplicates keep their bytes under
// a numbered name.
TEST(SelfExtractingBackupTest, BadEntriesAreNamedAndTheRestExtracted) {
  TempDir Dir;
  const std::string Kbx = Dir / "backup.kbx";
  {
    TParcelon A(Kbx, TParcelon::kModeCreate, "", "", "", 0);
    kv::archive::test::PutFile(A, "\\a.txt", Bytes("first"));
    kv::archive::test::PutFile(A, "\\b.txt", Bytes("second"));
    ASSERT_TRUE(A.ForceDirectories("\\evil"));
    kv::archive::test::PutFile(A, "\\evil\\x", Bytes("x"));
    kv::archive::test::PutFile(A, "\\big", Bytes("big"));
    ASSERT_TRUE(A.ForceDirectories("\\lost"));
    kv::archive::test::PutFile(A, "\\lost\\y", Bytes("y"));
    kv::archive::test::PutFile(A, "\\z.txt", Bytes("last"));
    using kv::archive::TDIRManager;
    using kv::archive::TKBXDirEntry;
    kv::archive::test::PatchEntry(A, "\\b.txt", [](TDIRManager&, TKBXDirEntry& E) { E.Name = "a.txt"; });
    kv::archive::test::PatchEntry(A, "\\evil", [](TDIRManager&, TKBXDirEntry& E) { E.Name = ".."; });
    kv::archive::test::PatchEntry(A, "\\big", [](TDIRManager&, TKBXDirEntry& E) { E.Size = INT64_MAX; });
    kv::archive::test::PatchEntry(A, "\\lost", [](TDIRManager&, TKBXDirEntry& E) { E.Parent = 4242; });
  }
  const std::string Sfx = Dir / "Backup.exe";
  kv::archive::MakeSFX(Kbx, KV_VARNOTH, Sfx);
  const std::string Dest = Dir / "out";
  const RunResult R = RunUnattended(Dir, Sfx, {"dest " + Dest, "message OK"});
  EXPECT_EQ(R.ExitCode, 2);
  ASSERT_EQ(R.Log.size(), 3u);
  const std::string& Msg = R.Log[1];
  EXPECT_EQ(Msg.rfind("message [Warning] These entries were not extracted:", 0), 0u) << Msg;
  for (const char* Named : {"\\a.txt - another entry", "\\.. - unsafe folder name", "\\big - its size is damaged",
                            "\"lost\" - its folder is outside the directory"})
    EXPECT_NE(Msg.find(Named), std::string::npos) << Named << "\n" << Msg;
  std::multiset<std::vector<uint8_t>> Dups;
  for (const auto& [Name, Content] : ReadTree(Dest))
    if (Name.rfind("a", 0) == 0) Dups.insert(Content);
  EXPECT_EQ(Dups, (std::multiset<std::vector<uint8_t>>{Bytes("first"), Bytes("second")}));
  EXPECT_EQ(ReadAll(Dest + "/z.txt"), Bytes("last"));
}

// Entries extracted under another name (a duplicate) or with the current
// time (one out of range) are said apart from entries left out, and alone
// they do not make the run fail.
TEST(SelfExtractingBackupTest, EntriesExtractedOtherwiseAreSaidApartAndDoNotFail) {
  TempDir Dir;
  const std::string Kbx = Dir / "backup.kbx";
  {
    TParcelon A(Kbx, TParcelon::kModeCreate, "", "", "", 0);
    kv::archive::test::PutFile(A, "\\a.txt", Bytes("first"));
    kv::archive::test::PutFile(A, "\\b.txt", Bytes("second"));
    kv::archive::test::PutFile(A, "\\c.txt", Bytes("timeless"));
    using kv::archive::TDIRManager;
    using kv::archive::TKBXDirEntry;
    kv::archive::test::PatchEntry(A, "\\b.txt", [](TDIRManager&, TKBXDirEntry& E) { E.Name = "a.txt"; });
    kv::archive::test::PatchEntry(A, "\\c.txt", [](TDIRManager&, TKBXDirEntry& E) { E.LastWriteTime = -5; });
  }
  const std::string Sfx = Dir / "Backup.exe";
  kv::archive::MakeSFX(Kbx, KV_VARNOTH, Sfx);
  const std::string Dest = Dir / "out";
  const RunResult R = RunUnattended(Dir, Sfx, {"dest " + Dest, "message OK"});
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_EQ(R.Log.size(), 3u);
  const std::string& Msg = R.Log[1];
  EXPECT_EQ(Msg.rfind("message [Information] These entries were extracted under another name or with another time:", 0), 0u)
      << Msg;
  EXPECT_EQ(Msg.find("not extracted"), std::string::npos) << Msg;
  for (const char* Named : {"\\a.txt - another entry", "\\c.txt - its time is out of range"})
    EXPECT_NE(Msg.find(Named), std::string::npos) << Named << "\n" << Msg;
  EXPECT_EQ(ReadAll(Dest + "/c.txt"), Bytes("timeless"));
  EXPECT_EQ(R.Log[2], "outcome extracted");
}

// The restore program without an archive says it cannot open its own file.
TEST(SelfExtractingBackupTest, ProgramWithoutArchiveFails) {
  TempDir Dir;
  const RunResult R = RunUnattended(Dir, KV_VARNOTH, {"dest " + (Dir / "out"), "message OK"});
  EXPECT_EQ(R.ExitCode, 2);
  ASSERT_EQ(R.Log.size(), 3u);
  EXPECT_EQ(R.Log[1].rfind("message [Error] Cannot open file '" + fs::canonical(KV_VARNOTH).string() + "'\\n", 0), 0u)
      << R.Log[1];
  EXPECT_FALSE(fs::exists(Dir / "out"));
}

}  // namespace
}  // namespace kv::restore
