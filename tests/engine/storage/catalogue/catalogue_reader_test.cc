// Files the engine wrote, read back by tools/dbfile_reader.py, an
// independent reader written from the byte tables.
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/PythonLines.h"

namespace kv::engine {
namespace {

using testing::ScratchDir;

// Reader lines by their first word, each line as its remaining words.
std::multimap<std::string, std::vector<std::string>> RunReader(const std::string& file) {
  // The multimap keeps lines with the same first word in the order they were inserted; the test
  // relies on this when it compares directory and table lines by position.
  const kv::test::PythonRun run = kv::test::RunPythonTool("dbfile_reader.py", {file, "0", "--catalogue"});
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
  // reader's output is shown if it fails.
  EXPECT_EQ(run.Status, 0) << run.Output;
  return kv::test::LinesByFirstWord(run.Output);
}

// The reader's fields are text, so expected numbers are turned into decimal strings before
// comparing.
std::vector<std::string> Words(std::initializer_list<int64_t> values) {
  std::vector<std::string> v;
  for (int64_t x : values) v.push_back(std::to_string(x));
  return v;
}

// The internal file line of the chain starting at First.
std::vector<std::string> Internal(const std::multimap<std::string, std::vector<std::string>>& out, int32_t First) {
  for (auto [it, end] = out.equal_range("internal"); it != end; ++it)
    if (it->second.at(0) == std::to_string(First)) return it->second;
  // Empty when no chain starts at that page. Callers that use at() then fail with an exception
  // instead of reading past the end.
  return {};
}

struct TableFiles {
  TZYRTableListRecord Record;
  // The whole chain of the metadata file. The record stores just its first page, so the rest is
  // kept here to compare with the reader.
  std::vector<int32_t> MetadataPages;
};

TEST(CatalogueReader, ReadsWhatTheEngineWrote) {
  ScratchDir dir;
  const std::string name = dir.File("reader.adb");
  const TZYRLockParams locks{3, 2};
  TZYRDiskPageManager store(locks);
  store.CreateFile(name, 512, 8);
  TZYRSystemDirectory directory(&store);
  directory.CreateFile();
  TZYRActiveSessionsFile sessions(&store, locks);
  const int32_t sessionsPage = sessions.CreateFile(3);
  directory.AddFile(SystemFileActiveSessions, sessionsPage);
  TZYRTableListFile list(&store);
  const int32_t listPage = list.CreateFile();
  directory.AddFile(SystemFileTableList, listPage);
  directory.Save();
  store.ApplyChanges(SystemSessionID);

  std::vector<TableFiles> tables;
  // Built in the reader's own form, page:kind:value, while the pages are filled.
  std::vector<std::string> pfsEntries;
  std::vector<TZYRTablePFSMapItem> pfsItems;
  int32_t tracked = 0;
  for (const char* tableName : {"Contacts", "Notes"}) {
    TableFiles t;
    // Taken before the files are created, because each is created with the id. It moves on once
    // AddTable has stored the record, giving 1 and then 2.
    const int32_t id = list.GetNextTableID();
    TZYRTableMetadataFile meta(&store);
    t.Record.SetMetadataPage(meta.CreateFile(SystemSessionID, id));
    TZYRTableMostUpdatedFile most(&store);
    t.Record.SetMostUpdatedPage(most.CreateFile(SystemSessionID, id));
    TZYRTablePFSMapFile pfs(&store);
    t.Record.SetPFSMapPage(pfs.CreateFile(id));
    TZYRTableLocksFile lockFile(&store, locks);
    t.Record.SetTableLocksPage(lockFile.CreateFile(3, id));
    t.Record.SetName(tableName);
    t.Record.SetTableID(id);
    EXPECT_EQ(list.AddTable(t.Record), id);

    TZYRMemoryStream stream;
    // 1600 bytes for the first table and 1700 for the second, so mixed-up metadata files would
    // show in the sizes.
    std::vector<uint8_t> bytes(1500 + 100 * size_t(id), uint8_t(id));
    stream.Write(bytes.data(), int64_t(bytes.size()));
    meta.WriteFromStream(SystemSessionID, t.Record.GetMetadataPage(), stream);
    // Asked for after the write, because the content can make the chain longer than it was at
    // creation.
    t.MetadataPages = meta.GetPageList();
    tables.push_back(t);
  }
  // Rows pages of the first table.
  {
    TZYRTablePageMapsManager maps(&store, 1, 10);
    maps.OpenMap(tables[0].Record.GetPFSMapPage(), false);
    maps.LoadMap(SystemSessionID);
    for (int i = 0; i < 4; ++i) {
      // The four pages take the kinds 0 to 3 once each, with values 1 to 4, so a swapped kind or
      // value would show.
      TZYRPage* p = maps.GetNewPage(SystemSessionID, uint8_t(i % 4));
      const int32_t no = p->GetPageNo();
      store.ReleasePage(p);
      maps.SetPageValue(SystemSessionID, no, uint16_t(i + 1), uint8_t(i % 4));
      pfsEntries.push_back(std::to_string(no) + ":" + std::to_string(i % 4) + ":" + std::to_string(i + 1));
    }
    maps.SaveMap(SystemSessionID);
    // Copied out before the manager goes away, as the expected content of the map line further
    // down.
    pfsItems = maps.GetMap().Items;
    tracked = maps.GetMap().TrackedPageCount;
  }
  store.ApplyChanges(SystemSessionID);
  store.CloseFile();

  auto out = RunReader(name);
  EXPECT_EQ(out.count("damaged"), 0u);
  auto dirLines = out.equal_range("directory");
  // An ASSERT, since the lines below dereference these iterators and need both entries.
  ASSERT_EQ(std::distance(dirLines.first, dirLines.second), 2);
  EXPECT_EQ(dirLines.first->second, Words({SystemFileActiveSessions, sessionsPage}));
  EXPECT_EQ(std::next(dirLines.first)->second, Words({SystemFileTableList, listPage}));
  // The fourth field onwards lists the chain's pages, and the third is the size: two directory
  // entries of 5 bytes make 10.
  EXPECT_EQ(Internal(out, 3), Words({3, 5, 10, 3}));
  EXPECT_EQ(Internal(out, sessionsPage), Words({sessionsPage, 6, 3, sessionsPage}));
  // One record takes 544 bytes, so two tables give 1088.
  EXPECT_EQ(Internal(out, listPage).at(2), std::to_string(2 * 544));

  auto tableLines = out.equal_range("table");
  ASSERT_EQ(std::distance(tableLines.first, tableLines.second), 2);
  auto line = tableLines.first;
  for (const TableFiles& t : tables) {
    const auto& r = t.Record;
    // A table line holds the name, the id and then the four start pages in this order.
    std::vector<std::string> expected{r.GetName()};
    for (auto& w : Words({r.GetTableID(), r.GetMetadataPage(), r.GetMostUpdatedPage(), r.GetPFSMapPage(),
                          r.GetTableLocksPage()}))
      expected.push_back(w);
    EXPECT_EQ(line->second, expected);
    ++line;
    auto meta = Internal(out, r.GetMetadataPage());
    ASSERT_GE(meta.size(), 3u);
    EXPECT_EQ(meta[1], "14");
    EXPECT_EQ(meta[2], std::to_string(1500 + 100 * r.GetTableID()));
    // The pages after the first three fields must match the chain the engine reported, in the same
    // order.
    EXPECT_EQ(std::vector<std::string>(meta.begin() + 3, meta.end()), [&] {
      std::vector<std::string> v;
      for (int32_t p : t.MetadataPages) v.push_back(std::to_string(p));
      return v;
    }());
    // The most-updated file was created but not written to, so its size is still 0.
    EXPECT_EQ(Internal(out, r.GetMostUpdatedPage()).at(2), "0");
    EXPECT_EQ(Internal(out, r.GetTableLocksPage()).at(2), "33");
  }

  auto pfs = out.equal_range("pfsmap");
  ASSERT_EQ(std::distance(pfs.first, pfs.second), 1);  // the second table's map is empty
  // The line starts with the table id and the tracked page count, followed by one page:rows pair
  // for each TablePFS page.
  std::vector<std::string> expectedMap = Words({1, tracked});
  for (const auto& item : pfsItems) expectedMap.push_back(std::to_string(item.PageNo) + ":" + std::to_string(item.RowCount));
  EXPECT_EQ(pfs.first->second, expectedMap);
  auto entries = out.find("tablepfs")->second;
  // The first field of the line is not a page entry, so the comparison starts at the second.
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()), pfsEntries);
}

}  // namespace
}  // namespace kv::engine
