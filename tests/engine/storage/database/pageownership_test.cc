// Who owns each page of a disk database: the integrity check that walks
// every chain and tree (a page reached twice, or reached and marked free,
// after the free-space maps were damaged), and the pages a process killed
// inside a transaction had taken, given back by the next process that opens
// the file alone, and only then.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::InChild;
using testing::ScratchDir;

const TSchema& Notes() {
  static const TSchema schema = Schemas()[0];  // ID, Serial, Title, Body (a BLOB)
  return schema;
}

// One connection with the Notes table open.
struct TNotes {
  TConnection Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table;
  TNotes(const std::string& File, const std::string& Password, const std::string& Name = "Notes")
      : Connection(File, Password), Cursor(Connection.Cursor(Name)), Table(&Connection.Table(*Cursor)) {
    Connection.Data.GetDiskPageManager()->SetSyncCommits(false);
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
  }
  ~TNotes() { Table->CloseTable(Cursor.get()); }
  int32_t Session() const { return Cursor->GetSessionID(); }
  TZYRDiskPageManager& Pages() { return *Connection.Data.GetDiskPageManager(); }
  // Rows From..To-1 stored and their index keys made, not committed.
  void InsertUncommitted(int From, int To) {
    Table->LoadPFSMap(Session());
    for (int r = From; r < To; ++r) {
      FillRecord(*Table, Cursor->GetRecordBuffer().Data(), r);
      TZYRRecordID id;
      Table->GetRecordManager()->InsertRecord(Cursor->GetRecordBuffer().Data(), id, Session());
      Cursor->SetRecordID(id);
      Table->GetIndexManager()->InsertRecord(Cursor.get());
    }
  }
  void Commit() {
    Table->SavePFSMap(Session());
    Table->SaveMostUpdated(Session());
    Pages().ApplyChanges(Session());
  }
  // The bodies of every row, by ID.
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    ForEachRow(*Table, *Cursor, [&](const uint8_t* Record) { bodies.push_back(ReadValue(*Table, Record, 3, Session())); });
    std::sort(bodies.begin(), bodies.end());
    return bodies;
  }
};

// A table of the Notes shape with Rows rows.
void AddNotes(const std::string& File, const std::string& Password, const std::string& Name, int Rows) {
  {
    TConnection c(File, Password);
    auto cursor = c.Cursor(Name);
    c.Table(*cursor).CreateTable(cursor.get(), *MakeFields(Notes()), *MakeIndexes(Notes()), TZYRConstraintDefs());
  }
  TNotes n(File, Password, Name);
  n.InsertUncommitted(0, Rows);
  n.Commit();
}

std::string NewNotes(const ScratchDir& Dir, const std::string& Password, int Rows) {
  const std::string file = Dir.File("notes.adb");
  CreateDatabase(file, Password);
  AddNotes(file, Password, "Notes", Rows);
  return file;
}

bool Mentions(const std::vector<std::string>& Problems, const std::string& Text) {
  return std::any_of(Problems.begin(), Problems.end(), [&](const std::string& p) { return p.find(Text) != std::string::npos; });
}

TEST(PageOwnership, ADamagedFreeSpaceMapShowsInTheCheck) {
  ScratchDir dir;
  const std::string file = NewNotes(dir, "", 20);
  TNotes n(file, "");
  EXPECT_EQ(n.Connection.Data.CheckPages(), std::vector<std::string>{});
  // The second page of the first BLOB whose item is a chain.
  const TZYRFieldDef& body = *n.Table->TZYRTableData::GetFieldDefs().GetItem(3);
  int32_t second = -1;
  ForEachRow(*n.Table, *n.Cursor, [&](const uint8_t* Record) {
    if (second != -1 || IsBitSet(3, Record)) return;
    TZYRPage* first = n.Pages().GetPage(n.Session(), TZYRRecordID::Load(Record + body.GetMemoryOffset()).PageNo);
    if (LoadLE16(first->GetBuffer() + dbformat::kPageOffType) == PageTypeIDTableDataLarge)
      second = LoadLE32s(first->GetBuffer() + dbformat::kPageOffNextPage);
    n.Pages().ReleasePage(first);
  });
  ASSERT_GT(second, 0);
  const std::vector<std::string> bodies = n.Bodies();
  n.Pages().GetFreeSpaceManager()->FreePage(second);
  EXPECT_TRUE(Mentions(n.Connection.Data.CheckPages(), "page " + std::to_string(second) + " reached and marked free"));
  // The next pages taken reuse it: two owners, and a body reads other bytes.
  n.InsertUncommitted(20, 30);
  n.Commit();
  const std::vector<std::string> problems = n.Connection.Data.CheckPages();
  EXPECT_TRUE(Mentions(problems, "page " + std::to_string(second) + " reached twice")) << ::testing::PrintToString(problems);
}

// A process killed inside a transaction that took many pages (rows, BLOB
// chains, index pages, page maps) leaves them taken; the next process to
// open the file alone gives them back, on plain and encrypted files.
TEST(PageOwnership, PagesOfATransactionKilledAreGivenBack) {
  for (const std::string password : {"", "s3cret"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
    ScratchDir dir;
    const std::string file = NewNotes(dir, password, 10);
    int32_t used = 0;
    std::vector<std::string> bodies;
    {
      TNotes n(file, password);
      used = n.Connection.UsedPages();
      bodies = n.Bodies();
    }
    for (int kill = 0; kill < 2; ++kill) {
      const int rc = InChild([&] {
        TNotes n(file, password);
        n.InsertUncommitted(10, 200);
        ::_exit(n.Connection.UsedPages() > used + 50 ? 7 : 1);  // killed: nothing is closed or given back
        return 0;
      });
      ASSERT_EQ(rc, 7);
    }
    TNotes n(file, password);
    EXPECT_EQ(n.Connection.UsedPages(), used);
    EXPECT_EQ(n.Connection.Data.CheckPages(), std::vector<std::string>{});
    EXPECT_EQ(n.Bodies(), bodies);
  }
}

// Pages another process has taken for a transaction still running are
// reached by nothing committed, yet they are not leaked: a process that
// opens the file meanwhile leaves them, and the transaction commits whole.
TEST(PageOwnership, PagesOfALiveTransactionAreLeftAlone) {
  ScratchDir dir;
  const std::string file = NewNotes(dir, "", 10);
  kv::test::ChildServer peer(1, [file]() -> kv::test::ChildServer::Handler {
    auto n = std::make_shared<TNotes>(file, "");
    return [n](const int32_t* Command) -> int32_t {
      if (Command[0] == 0) n->InsertUncommitted(10, 100);
      else n->Commit();
      return 1;
    };
  });
  ASSERT_EQ(peer.Ask({0}), 1);
  int32_t used = 0;
  {
    TNotes n(file, "");
    used = n.Connection.UsedPages();
  }
  ASSERT_EQ(peer.Ask({1}), 1);
  TNotes n(file, "");
  EXPECT_EQ(n.Connection.UsedPages(), used);
  EXPECT_EQ(n.Connection.Data.CheckPages(), std::vector<std::string>{});
  EXPECT_EQ(n.Bodies().size(), 100u);
}

// An extent's GAM bit set with none of its pages in use (as a kill between
// two map writes can leave it) is cleared by the next process that opens
// the file alone.
TEST(PageOwnership, AnExtentBitLeftSetIsClearedAtTheNextOpen) {
  ScratchDir dir;
  const std::string file = NewNotes(dir, "", 40);
  AddNotes(file, "", "Other", 40);
  int32_t pageSize = 0, extent = 0, free = -1;
  {
    TConnection c(file, "");
    auto cursor = c.Cursor("Notes");
    c.Table(*cursor).DeleteTable(&c.Session, true, true);
    TZYRDiskPageManager& pages = *c.Data.GetDiskPageManager();
    pageSize = pages.GetPageSize();
    extent = pages.GetHeader().ExtentPageCount();
    const std::vector<uint8_t> use = pages.GetFreeSpaceManager()->GetPageUse();
    for (int32_t x = 1; free < 0 && (x + 1) * extent <= int32_t(use.size()); ++x)
      if (std::all_of(use.begin() + x * extent, use.begin() + (x + 1) * extent, [](uint8_t u) { return u == 0; }))
        free = x;
  }
  ASSERT_GT(free, 0);
  // The GAM is page 1; its bits follow the page header.
  const int64_t at = dbformat::kHeaderSize + 4 + int64_t(pageSize) + dbformat::kPageHeaderSize + free / 8;
  auto gamByte = [&] {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, long(at), SEEK_SET);
    const int byte = std::fgetc(f);
    std::fclose(f);
    return byte;
  };
  const int clear = gamByte();
  ASSERT_EQ(clear & (1 << (free % 8)), 0);
  {
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    std::fseek(f, long(at), SEEK_SET);
    std::fputc(clear | (1 << (free % 8)), f);
    std::fclose(f);
  }
  {
    TConnection c(file, "");
    EXPECT_EQ(c.Data.CheckPages(), std::vector<std::string>{});
  }
  EXPECT_EQ(gamByte(), clear);
}

}  // namespace
}  // namespace kv::engine
