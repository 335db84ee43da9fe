#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::Message;
using test::Pattern;
using test::TempDir;
namespace fs = std::filesystem;

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  ::pclose(f);
  return out;
}

TEST(SfxTest, ProgramStillRunsAndItsArchiveOpens) {
  for (const char* password : {"", "s3cret"}) {
    TempDir dir;
    const auto big = Pattern(2'500'000, 4);
    {
      TParcelon p(dir / "a.kbx", TParcelon::kModeCreate, password, "", "", zlibFastest);
      ASSERT_TRUE(p.ForceDirectories("\\17"));
      TKBXFileStream s(&p, "\\17\\big.bin", TParcelon::kModeCreate);
      s.Write(big.data(), int64_t(big.size()));
    }
    // A small program of the host stands in for the restore program.
    fs::copy_file("/bin/echo", dir / "stub");
    MakeSFX(dir / "a.kbx", dir / "stub", dir / "backup.exe");
    struct stat st;
    ASSERT_EQ(::stat((dir / "backup.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(Output("'" + dir / "backup.exe" + "' still runs"), "still runs\n");

    EXPECT_TRUE(TParcelon::CheckArchivePassword(dir / "backup.exe", password, true));
    if (*password) {
      EXPECT_FALSE(TParcelon::CheckArchivePassword(dir / "backup.exe", "nope", true));
    }
    auto p = TParcelon::OpenSelfExtracting(dir / "backup.exe", password);
    EXPECT_TRUE(p->ReadOnly());
    p->ExportFiles("\\*.*", dir / "restored", faAnyFile, true, omReplace);
    EXPECT_EQ(test::ReadAll(dir / "restored/17/big.bin"), big);
    // An ordinary open does not look for an appended archive.
    EXPECT_THROW(TParcelon(dir / "backup.exe", 0, password, "", "", 0), EKBXException);
  }
}

TEST(SfxTest, MissingFilesAreNamed) {
  TempDir dir;
  { TParcelon p(dir / "a.kbx", TParcelon::kModeCreate, "", "", "", 0); }
  fs::copy_file("/bin/echo", dir / "stub");
  EXPECT_EQ(Message([&] { MakeSFX(dir / "a.kbx", "", dir / "t"); }),
            "MakeSFX - Varnoth file name is blank");
  EXPECT_EQ(Message([&] { MakeSFX(dir / "a.kbx", dir / "none", dir / "t"); }),
            "MakeSFX - Cannot open file " + dir / "none");
  EXPECT_EQ(Message([&] { MakeSFX(dir / "none.kbx", dir / "stub", dir / "t"); }),
            "MakeSFX - Cannot open file " + dir / "none.kbx");
  EXPECT_FALSE(fs::exists(dir / "t"));
}

}  // namespace
}  // namespace kv::archive
