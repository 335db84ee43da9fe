// A stored file replaced by an import or a copy, with the writer killed at
// every write of the archive: a reader before the next writable open, and
// that open itself, find the old bytes or the new ones, never neither.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"
#include "tests/support/CrashHook.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::TempDir;

// The stored bytes of name; empty when it does not open or reads short.
std::vector<uint8_t> ReadIntact(TParcelon& p, const std::string& name) {
  const int32_t h = p.FileOpen(name, 0);
  if (h < 0) return {};
  std::vector<uint8_t> out(size_t(p.FileGetSize(h)));
  if (p.FileRead(h, out.data(), int32_t(out.size())) != int32_t(out.size())) out.clear();
  p.FileClose(h);
  return out;
}

// The live entries of folder "\d", by name.
std::vector<std::string> Listing(TParcelon& p) {
  std::vector<std::string> names;
  TKBXSearchRec rec;
  for (int32_t rc = p.FindFirst("\\d\\*", 0x3F, rec); rc == 0; rc = p.FindNext(rec)) names.push_back(rec.Name);
  p.FindClose(rec);
  return names;
}

TEST(ReplaceCrashTest, KillAtEveryWriteLeavesOldOrNewBytes) {
  const auto oldBytes = Pattern(9'000, 1), newBytes = Pattern(14'000, 2);
  const auto other = Pattern(5'000, 3);
  struct Case {
    const char* what;
    std::function<void(TParcelon&, const std::string& host)> replace;
  } cases[] = {
      {"import", [](TParcelon& p, const std::string& host) { p.ImportFile(host, "\\d\\f"); }},
      {"copy", [](TParcelon& p, const std::string&) { p.CopyFile("\\d\\g", "\\d\\f"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string fixture = dir / "fixture.kbx", host = dir / "new.bin", kbx = dir / "a.kbx";
    test::WriteAll(host, newBytes);
    {
      TParcelon p(fixture, kCreate, "", "", "", 0);
      ASSERT_TRUE(p.ForceDirectories("\\d"));
      PutFile(p, "\\d\\f", oldBytes);
      PutFile(p, "\\d\\g", newBytes);
      PutFile(p, "\\d\\h", other);
    }
    auto workload = [&](int) {
      TParcelon p(kbx, kRW, "", "", "", 0);
      c.replace(p, host);
    };
    int begun = 0, ended = 0;
    std::filesystem::copy_file(fixture, kbx, std::filesystem::copy_options::overwrite_existing);
    const int events = kv::test::RunCrashChild(0, workload, &begun, &ended);
    ASSERT_GT(events, 3) << c.what;
    ASSERT_LT(events, 250) << c.what;
    for (int at = 1; at <= events; ++at) {
      SCOPED_TRACE(std::string(c.what) + " killed at write " + std::to_string(at));
      std::filesystem::copy_file(fixture, kbx, std::filesystem::copy_options::overwrite_existing);
      ASSERT_EQ(kv::test::RunCrashChild(at, workload, &begun, &ended), kv::test::kCrashedExitCode);
      {
        TParcelon reader(kbx, TParcelon::kModeReadOnly, "", "", "", 0);
        const auto seen = ReadIntact(reader, "\\d\\f");
        EXPECT_TRUE(seen == oldBytes || seen == newBytes) << "reader found " << seen.size() << " bytes";
      }
      TParcelon p(kbx, kRW, "", "", "", 0);
      const auto seen = ReadIntact(p, "\\d\\f");
      EXPECT_TRUE(seen == oldBytes || seen == newBytes) << "writer found " << seen.size() << " bytes";
      EXPECT_EQ(ReadIntact(p, "\\d\\h"), other);
      EXPECT_EQ(Listing(p), (std::vector<std::string>{"f", "g", "h"}));
      // The pages the survivor names are its own: writing another file leaves it whole.
      PutFile(p, "\\d\\i", Pattern(30'000, 4));
      EXPECT_EQ(ReadIntact(p, "\\d\\f"), seen);
    }
  }
}

}  // namespace
}  // namespace kv::archive
