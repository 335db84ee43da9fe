// The table of the large-write benchmarks: an integer key, an indexed name
// of 20-200 characters, a float, a note and a BLOB; rows filled from their
// number alone, so that the same operations write the same bytes.
#pragma once

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/DiskTableBench.h"

namespace kv::engine::disktest {

// A name of 20 to 200 characters, in an order unlike the row numbers'.
inline std::string WritesName(int R) {
  const uint32_t k = uint32_t(R) * 2654435761u;
  char head[32];
  std::snprintf(head, sizeof head, "%08x name %d ", k, R);
  std::string n(head);
  const size_t length = size_t(k % 181) + 20;
  if (length > n.size()) n.append(length - n.size(), char('a' + k % 26));
  return n;
}
inline std::string WritesNote(int R) { return "note of row " + std::to_string(R) + ", kept with it"; }

inline TSchema WritesSchema() {
  return {"T",
          {{"ID", aftInteger}, {"Name", aftVarchar, 200}, {"Amount", aftDouble}, {"Note", aftMemo}, {"Body", aftBLOB}},
          {{"PK", "ID"}, {"ByName", "Name"}}};
}

struct TWritesTable : TBenchTable {
  static constexpr int32_t kID = 0, kName = 1, kAmount = 2, kNote = 3, kBody = 4;

  TWritesTable(const std::string& What, bool Sync) : TBenchTable(What, WritesSchema(), Sync, 4096) {}
  // Row R into the record buffer, its amount Amount, its BLOB Body (nil: NULL).
  void Fill(int R, double Amount, const std::string* Body) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    kv::StoreLE32(record + Fields().GetItem(kID)->GetMemoryOffset(), uint32_t(R));
    SetBitValue(false, kID, record);
    const std::string name = WritesName(R);
    std::memcpy(record + Fields().GetItem(kName)->GetMemoryOffset(), name.c_str(), name.size() + 1);
    SetBitValue(false, kName, record);
    kv::StoreLE64(record + Fields().GetItem(kAmount)->GetMemoryOffset(), std::bit_cast<uint64_t>(Amount));
    SetBitValue(false, kAmount, record);
    SetBLOB(record, kNote, WritesNote(R));
    if (Body) SetBLOB(record, kBody, *Body);
  }
  void Insert(int R, const std::string* Body = nullptr) {
    Fill(R, R * 0.25, Body);
    Table->InsertRecord(Cursor.get());
  }
  void InsertInTransaction(int Count) {
    Connection->Session.StartTransaction();
    for (int r = 0; r < Count; ++r) Insert(r);
    Connection->Session.Commit(true);
  }
  // Moves the cursor to the row of that ID.
  bool Locate(int ID) {
    auto e = std::make_unique<testing::TExpressionDouble>(&Fields());
    e->Compare("ID", testing::opEqual, int64_t(ID));
    return Table->LocateByExpression(Cursor.get(), e.get());
  }
};

}  // namespace kv::engine::disktest
