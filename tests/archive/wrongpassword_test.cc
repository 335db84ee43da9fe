// A password block's 16-bit check lets about one wrong password in 65,536
// through. The archive and its stored files check such a password against
// their sealed pages as well, so it is refused and never seals new data
// under a wrong key.
#include <gtest/gtest.h>

#include "archive/KBXFileStream.h"
#include "archive/KBXPasswordBlock.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::Raw;
using test::TempDir;

// A password other than Right that passes the block's check.
std::string LuckyWrongPassword(const TKBXPasswordBlock& Block, const std::string& Right) {
  std::string key;
  for (int i = 0;; ++i) {
    const std::string pw = "w" + std::to_string(i);
    if (pw != Right && CheckPassword(Block, pw, key)) return pw;
  }
}

TEST(WrongPassword, PassingTheBlockCheckIsNotEnough) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  const size_t d = size_t(p.PageFile().GetPageDataSize());
  // Every file below is sealed under one master key, so one lucky password serves them all.
  PutFile(p, "\\plain", Pattern(d + 100, 1), "right");
  TKBXPasswordBlock block;
  ASSERT_TRUE(p.GetPasswordBlock("\\plain", block));
  std::vector<uint8_t> packed;
  {
    TKBXFileStream s(&p, "\\scratch", kCreate, "", "", "", zlibFastest);
    const std::vector<uint8_t> text(3 * d, 'z');
    s.Write(text.data(), int64_t(text.size()));
  }
  packed = Raw(p, "\\scratch");
  ASSERT_GE(p.FileCreate("\\packed", "right"), 0);
  p.SetPasswordBlock("\\packed", block);
  {
    const int32_t h = p.FileOpen("\\packed", kRW, "right");
    ASSERT_EQ(p.FileWrite(h, packed.data(), int32_t(packed.size())), int32_t(packed.size()));
    p.FileClose(h);
  }
  const std::string lucky = LuckyWrongPassword(block, "right");
  for (const char* name : {"\\plain", "\\packed"}) {
    EXPECT_EQ(p.FileOpen(name, 0, lucky), -1) << name;  // no handler: the password stands refused
    const int32_t h = p.FileOpen(name, 0, "right");
    EXPECT_GE(h, 0) << name;
    p.FileClose(h);
  }
  EXPECT_THROW(TKBXFileStream(&p, "\\packed", 0, lucky), EKBXException);

  // A new encrypted archive has a sealed (empty) directory page from the start.
  {
    TParcelon fresh(dir / "new.kbx", kCreate, "right", "", "", 0);
    EXPECT_EQ(fresh.PageFile().Header().DirPageCount, 1);
    EXPECT_EQ(fresh.PageFile().Header().DirEntryCount, 0);
  }
  // An empty archive sealed under the same block refuses the lucky password.
  {
    TParcelon empty(dir / "empty.kbx", kCreate, "", "", "", 0);
    empty.PageFile().Header().PasswordBlock = block;
    empty.PageFile().Header().Encrypted = 1;
    empty.PageFile().SaveHeader();
  }
  { TParcelon opened(dir / "empty.kbx", kRW, "right", "", "", 0); }  // gets its directory page
  EXPECT_TRUE(TParcelon::CheckArchivePassword(dir / "empty.kbx", "right"));
  EXPECT_FALSE(TParcelon::CheckArchivePassword(dir / "empty.kbx", lucky));
  EXPECT_THROW(TParcelon(dir / "empty.kbx", kRW, lucky, "", "", 0), EKBXException);
}

}  // namespace
}  // namespace kv::archive
