// Writes the same database files by the same operations (large and small
// transactions, autocommit rows, BLOBs, updates and deletes of many
// existing rows) and prints one hash of each file's bytes. Each runs with
// the default memory limit of a transaction and again with a tiny one, so
// that pages leave memory before their commit. Run it before and after a
// change to the storage engine: equal lines mean the change left the stored
// bytes as they were. Usage: database_fingerprint.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/DiskWritesTable.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::disktest;

std::string Bytes(size_t Size, uint32_t Seed) {
  std::string b(Size, '\0');
  for (char& c : b) c = char((Seed = Seed * 1103515245u + 12345u) >> 24);
  return b;
}

struct TTable : TWritesTable {
  TTable(const std::string& What, int64_t DirtyLimit) : TWritesTable("fingerprint_" + What, false) {
    if (DirtyLimit > 0) Connection->Data.GetDiskPageManager()->SetDirtyMemoryLimit(DirtyLimit);
  }
  static std::string SchemaName() { return WritesSchema().Name; }
};

// Rows numbered by the table itself, with an indexed title and a 1 KiB BLOB,
// on the test databases' own page size: each insert takes its number in a
// commit of its own, then commits the row.
TSchema TitledSchema() {
  return {"Titled", {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByTitle", "Title"}}};
}

struct TTitled : TBenchTable {
  TTitled(const std::string& What, int64_t DirtyLimit) : TBenchTable("fingerprint_" + What, TitledSchema(), false) {
    if (DirtyLimit > 0) Connection->Data.GetDiskPageManager()->SetDirtyMemoryLimit(DirtyLimit);
  }
  static std::string SchemaName() { return TitledSchema().Name; }
  void Insert(int R) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    Table->ApplyDefaultValues(Cursor.get(), record, true);
    const std::string title = "row " + std::to_string(R);
    std::memcpy(record + Fields().GetItem(1)->GetMemoryOffset(), title.c_str(), title.size() + 1);
    SetBitValue(false, 1, record);
    SetBLOB(record, 2, std::string(1024, char('a' + R % 26)));
    Table->InsertRecord(Cursor.get());
  }
};

uint64_t FileHash(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : d) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// The work on a new file; answers the file's hash (taken once it is closed).
template <class TTableT = TTable, class TWork>
void Print(const char* What, int64_t DirtyLimit, TWork Work) {
  std::string file;
  {
    TTableT t(What, DirtyLimit);
    file = t.File;
    Work(t);
    t.Table->CloseTable(t.Cursor.get());
    t.Cursor.reset();
    t.Connection.reset();
    std::printf("%-12s limit %-9lld %016llx\n", What, static_cast<long long>(DirtyLimit),
                static_cast<unsigned long long>(FileHash(file)));
    std::fflush(stdout);
    // The table's destructor closes what is still open: reopen for it.
    t.Connection = std::make_unique<TConnection>(file, "");
    t.Cursor = t.Connection->Cursor(TTableT::SchemaName());
    t.Table = &t.Connection->Table(*t.Cursor);
    t.Table->OpenTable(t.Cursor.get());
  }
}

}  // namespace

int main() {
  for (int64_t limit : {int64_t(0), int64_t(64) << 10}) {
    Print("bulk", limit, [](TTable& t) {
      t.Connection->Session.StartTransaction();
      for (int r = 0; r < 30000; ++r) t.Insert(r);
      t.Connection->Session.Commit(true);
    });
    Print("autocommit", limit, [](TTable& t) {
      for (int r = 0; r < 300; ++r) t.Insert(r);
    });
    Print<TTitled>("numbered", limit, [](TTitled& t) {
      for (int r = 0; r < 300; ++r) t.Insert(r);
    });
    Print("blobs", limit, [](TTable& t) {
      const std::string mib = Bytes(size_t(1) << 20, 3), big = Bytes(size_t(8) << 20, 5);
      for (int r = 0; r < 50; ++r) t.Insert(r);
      for (int r = 50; r < 53; ++r) t.Insert(r, &mib);
      t.Insert(60, &big);
    });
    Print("changes", limit, [](TTable& t) {
      t.Connection->Session.StartTransaction();
      for (int r = 0; r < 20000; ++r) t.Insert(r);
      t.Connection->Session.Commit(true);
      t.Cursor->SetIndexID(t.Table->GetIndexDefs().FindByName("PK")->GetObjectID());
      // Many existing pages changed in one transaction: rows updated and deleted.
      t.Cursor->GetOldRecordBuffer() = t.Cursor->AllocRecordBuffer();
      t.Connection->Session.StartTransaction();
      for (int r = 0; r < 20000; r += 3) {
        if (!t.Locate(r)) std::abort();
        t.Table->LockRecordForEdit(t.Cursor.get());
        std::memcpy(t.Cursor->GetOldRecordBuffer().Data(), t.Cursor->GetRecordBuffer().Data(),
                    size_t(t.Table->GetRecordBufferSize()));
        t.Fill(r, r * 0.5, nullptr);
        t.Table->UpdateRecord(t.Cursor.get());
      }
      for (int r = 1; r < 20000; r += 7) {
        if (!t.Locate(r)) std::abort();
        t.Table->DeleteRecord(t.Cursor.get());
      }
      t.Connection->Session.Commit(true);
    });
  }
  return 0;
}
