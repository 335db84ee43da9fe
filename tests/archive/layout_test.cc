// The archive's bytes as an independent reader (tools/archive_layout.py,
// written from the byte tables) sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "archive/FreeSpaceManager.h"
#include "tests/archive/TempDir.h"
#include "tests/support/PythonLines.h"

namespace kv::archive {
namespace {

using test::Pattern;
using test::TempDir;

// Runs the reader with the archive path and the page numbers as arguments, and keys each output
// line by its first word: "bad_pages 4 5" would become bad_pages -> "4 5".
std::map<std::string, std::string> Layout(const std::string& archive, const std::vector<int32_t>& pages) {
  std::vector<std::string> args{archive};
  for (int32_t p : pages) args.push_back(std::to_string(p));
  const kv::test::PythonRun run = kv::test::RunPythonTool("archive_layout.py", args);
  // An ASSERT cannot stand here because it returns without a value, so a failed run is recorded
  // and its output is still parsed.
  EXPECT_EQ(run.Status, 0) << run.Output;
  std::map<std::string, std::string> out;
  for (const std::string& s : kv::test::Lines(run.Output)) {
    size_t space = s.find(' ');
    // A line without a space becomes a key with empty text.
    out[s.substr(0, space)] = space == std::string::npos ? "" : s.substr(space + 1);
  }
  return out;
}

std::string Join(const std::vector<int32_t>& v) {
  std::string s;
  for (int32_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

TEST(ArchiveLayout, IndependentReaderAgrees) {
  TempDir dir;
  const std::string name = dir / "l.kbx";
  std::vector<int32_t> data;
  {
    // The inner scope closes the archive before the reader opens it. A 544-byte page is a 32-byte
    // header and the 512 bytes of data filled in below.
    TPageFileManager pf(name, 0xFFFF, "pw", "", "", false, 544, 8, 5000);
    TFreeSpaceManager fsm(pf);
    std::vector<int32_t> list;
    ASSERT_TRUE(fsm.GetPages(30, 1, list, false));
    data = list;
    ASSERT_TRUE(fsm.GetPages(20, 40, list, true));
    data.insert(data.end(), list.begin(), list.end());
    TKBXPageRecord page;
    for (int32_t p : data) {
      pf.InitPage(page);
      page.Data = Pattern(512, uint32_t(p));
      page.Header.PageKind = pkFileData;
      // Mixes both ciphers in one archive by page number, so the check at the end can derive what
      // to expect: page 9 gives 1, page 10 gives 0.
      page.Header.Cipher = p % 3 == 0 ? ckRijndael : ckNone;
      ASSERT_TRUE(pf.WritePage(page, p));
    }
    // Seven pages, indexes 5 to 11, are released after being written; the copy is taken before the
    // erase shifts the rest.
    std::vector<int32_t> drop(data.begin() + 5, data.begin() + 12);
    fsm.FreePages(drop);
    data.erase(data.begin() + 5, data.begin() + 12);
  }
  auto l = Layout(name, data);
  // Twelve characters cover just the first two part names, so further parts may follow.
  EXPECT_EQ(l["parts"].substr(0, 12), "l.kbx l.kbx1");
  EXPECT_NE(l["header"].find("checksum_ok=True"), std::string::npos) << l["header"];
  EXPECT_NE(l["header"].find("encrypted=1"), std::string::npos);
  EXPECT_NE(l["header"].find("version=2.3"), std::string::npos);
  EXPECT_EQ(l["map_pages"], "1:4 2:2 3:3");
  EXPECT_EQ(l["bad_pages"], "");
  // Every data page written is in use in the maps; the released ones and the rest are free.
  TPageFileManager pf(name, 0, "pw", "", "", false);
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> free, freeExtents, mixed;
  // Pages count from 1 and extent x holds x * 8 + 1 to x * 8 + 8, so two extents end at page 16.
  for (int32_t p = 1; p <= fsm.ExtentCount() * 8; ++p)
    if (fsm.IsPageFree(p)) free.push_back(p);
  for (int32_t x = 0; x < fsm.ExtentCount(); ++x) {
    // The two bits are tested separately, as an extent with neither set is full and belongs in
    // neither list.
    if (fsm.GAMBit(x)) freeExtents.push_back(x);
    if (fsm.SGAMBit(x)) mixed.push_back(x);
  }
  EXPECT_EQ(l["free_pages"], Join(free));
  EXPECT_EQ(l["free_extents"], Join(freeExtents));
  EXPECT_EQ(l["mixed_extents"], Join(mixed));
  // The comparisons above only show that two readers agree; this one holds the maps against the
  // pages the test itself kept.
  for (int32_t p : data) EXPECT_EQ(std::count(free.begin(), free.end(), p), 0);
  std::istringstream pages(l["listed"]);
  std::string item;
  size_t n = 0;
  while (pages >> item) {
    int no, kind, cipher;
    ASSERT_EQ(std::sscanf(item.c_str(), "%d:%d:%d", &no, &kind, &cipher), 3);
    EXPECT_EQ(kind, pkFileData);
    EXPECT_EQ(cipher, no % 3 == 0 ? 1 : 0);
    ++n;
  }
  // Catches pages missing from the listing, which the loop alone would pass over.
  EXPECT_EQ(n, data.size());
}

}  // namespace
}  // namespace kv::archive
