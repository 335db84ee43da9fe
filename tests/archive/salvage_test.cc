// Salvage of archives that will not open: a flipped byte in each kind of
// metadata page (the header, the free-space maps, a directory page, a page
// map), then everything that was not on the damaged page comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

constexpr uint16_t kCreate = TParcelon::kModeCreate;
constexpr uint16_t kRW = TParcelon::kModeReadWrite;
constexpr int kFiles = 20;
constexpr size_t kPartHeader = 280;

std::string PathOf(int i) { return (i % 2 ? "\\f" : "\\sub\\f") + std::to_string(i); }

std::vector<uint8_t> Get(TParcelon& p, const std::string& name) {
  const int32_t h = p.FileOpen(name, 0);
  if (h < 0) return {};
  std::vector<uint8_t> out(size_t(p.FileGetSize(h)));
  p.FileRead(h, out.data(), int32_t(out.size()));
  p.FileClose(h);
  return out;
}

TEST(Salvage, FlippedByteInEachKindOfMetadataPage) {
  struct Case {
    const char* what;
    bool opens;  // the damaged archive still opens
    // The page to damage, from the intact archive, and the slots lost with it.
    std::function<int32_t(TParcelon&, std::set<int32_t>&)> page;
  } cases[] = {
      {"header", false, [](TParcelon&, std::set<int32_t>&) { return 0; }},
      {"PFS page", false, [](TParcelon&, std::set<int32_t>&) { return 1; }},
      {"GAM page", false, [](TParcelon&, std::set<int32_t>&) { return 2; }},
      {"SGAM page", false, [](TParcelon&, std::set<int32_t>&) { return 3; }},
      {"directory page", false,
       [](TParcelon& p, std::set<int32_t>& lost) {
         const int32_t per = p.Directory().EntriesPerPage();
         for (int32_t s = per; s < 2 * per; ++s) lost.insert(s);
         return p.Directory().Pages()[1];
       }},
      {"page map", true,
       [](TParcelon& p, std::set<int32_t>& lost) {
         const int32_t slot = p.Directory().ResolvePath(PathOf(5));
         lost.insert(slot);
         return p.Directory().ReadItem(slot).FirstMapPage;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    std::set<int32_t> lost;
    std::vector<int32_t> slotOf(kFiles);
    int32_t page = 0;
    {
      TParcelon p(archive, kCreate, "pw", "", "", 0);
      ASSERT_TRUE(p.CreateDir("\\sub"));
      for (int i = 0; i < kFiles; ++i) {
        PutFile(p, PathOf(i), Pattern(size_t(i) * 900 + 10, uint32_t(i)));
        slotOf[size_t(i)] = p.Directory().ResolvePath(PathOf(i));
      }
      page = c.page(p, lost);
    }
    auto bytes = ReadAll(archive);
    const size_t at = kPartHeader + size_t(page) * 4096 + (page == 0 ? 16 : 32 + 40);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x10;
    WriteAll(archive, bytes);
    bool opens = true;
    try {
      TParcelon p(archive, kRW, "pw", "", "", 0);
    } catch (const EKBXException&) {
      opens = false;
    }
    EXPECT_EQ(opens, c.opens);

    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "pw", log)) << log;
    EXPECT_EQ(ReadAll(archive + "0"), bytes);  // the damaged archive is kept aside
    TParcelon p(archive, kRW, "pw", "", "", 0);
    for (int i = 0; i < kFiles; ++i) {
      const bool gone = lost.count(slotOf[size_t(i)]) != 0;
      EXPECT_EQ(Get(p, PathOf(i)), gone ? std::vector<uint8_t>{} : Pattern(size_t(i) * 900 + 10, uint32_t(i)))
          << PathOf(i) << "\n" << log;
    }
    if (!lost.empty()) {  // what was lost is named
      EXPECT_TRUE(log.find(" lost") != std::string::npos || log.find(" deleted") != std::string::npos) << log;
    }
    // The salvaged archive takes new files and opens again.
    PutFile(p, "\\new", Pattern(5000, 99));
    EXPECT_EQ(Get(p, "\\new"), Pattern(5000, 99));
  }
}

}  // namespace
}  // namespace kv::archive
