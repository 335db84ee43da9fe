// Rows and their string and BLOB items as the engine stores them, read back
// by tools/dbfile_reader.py, an independent reader written from the byte
// tables (it expands compressed strings with Python's zlib and bz2).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/DiskRecordTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

using TLines = TReaderLines;

// An int cast is needed because a uint8_t would stream as a character. The width is set again for
// each byte since setw lasts for one output, while hex and the fill persist: {0x0a, 0xff} gives
// "0aff".
std::string Hex(const std::vector<uint8_t>& V) {
  std::ostringstream s;
  for (uint8_t b : V) s << std::hex << std::setw(2) << std::setfill('0') << int(b);
  return s.str();
}

// The reader's words for one field value of the model.
std::string Shown(const TZYRFieldDef& F, const std::optional<std::vector<uint8_t>>& V) {
  // NULL and empty stay distinct: a missing value gives "null", while an empty string gives "s:"
  // with nothing after it.
  if (!V) return "null";
  if (IsVarStringType(F.GetBaseType())) return "s:" + Hex(*V);
  if (!IsBLOBType(F.GetBaseType())) return Hex(*V);
  // A BLOB is compared by summary instead of by bytes: the block count and uncompressed size of
  // its model header, then the value's length and its CRC-32 as eight hex digits. An empty BLOB
  // ends in "0:00000000".
  const TZYRBLOBDataHeader h = ModelBLOBHeader(V->size());
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lx", crc32(0, V->data(), uInt(V->size())));
  return "b:" + std::to_string(h.BlockCount) + ":" + std::to_string(h.UncompressedSize) + ":" +
         std::to_string(V->size()) + ":" + crc;
}

// A table of the catalogue: its list record, metadata (the fields) and page maps.
int32_t AddTable(TZYRDiskPageManager& Store, TZYRTableListFile& List, const char* Name,
                 const std::vector<TFieldShape>& Fields, int32_t& MapPage) {
  // The list record is added after its three page numbers, name and id are set. MapPage hands the
  // page map back to the caller, which opens its TDiskTable on it.
  const int32_t id = List.GetNextTableID();
  TZYRTableListRecord record;
  TZYRTableMetadataFile meta(&Store);
  record.SetMetadataPage(meta.CreateFile(SystemSessionID, id));
  TZYRTableMostUpdatedFile most(&Store);
  record.SetMostUpdatedPage(most.CreateFile(SystemSessionID, id));
  TZYRTablePFSMapFile pfs(&Store);
  MapPage = pfs.CreateFile(id);
  record.SetPFSMapPage(MapPage);
  record.SetName(Name);
  record.SetTableID(id);
  List.AddTable(record);
  TZYRFieldDefs defs;
  AddFields(defs, Fields);
  TZYRMemoryStream stream;
  defs.SaveToStream(stream);
  // An empty set of constraints follows the fields in the same stream, so the metadata holds both
  // parts in that order.
  TZYRConstraintDefs().SaveToStream(stream);
  meta.WriteFromStream(SystemSessionID, record.GetMetadataPage(), stream);
  Store.ApplyChanges(SystemSessionID);
  return id;
}

// Two tables go into one file, the second with a record long enough for large record mode. Rows
// are inserted, some deleted or updated, and a model map follows each change. The expected lines
// come from that model alone, so a fault in the engine's own reading of finished rows cannot hide
// a fault in what it wrote.
TEST(RowsReader, ReadsTheRowsAndItemsTheEngineWrote) {
  ScratchDir dir;
  const std::string file = dir.File("rows.adb");
  testing::CreateDatabaseFile(file, {3, 2});
  TZYRDiskPageManager store({3, 2});
  bool readOnly = false;
  store.OpenFile(file, readOnly, false, false);
  TZYRSystemDirectory directory(&store);
  directory.Load();
  TZYRTableListFile list(&store);
  list.OpenFile(directory.GetFilePageNo(SystemFileTableList));

  std::vector<TFieldShape> fields{{"ID", aftInteger},
                                 {"Name", aftVarchar, 50},
                                 {"Body", aftVarchar, 6000, caZLIB},
                                 {"Title", aftVarchar, 3000, caBZIP},
                                 {"Wide", aftWideVarchar, 20},
                                 {"Picture", aftBLOB},
                                 {"Memo", aftMemo}};
  TLines expected;
  for (bool chained : {false, true}) {
    // The 600-byte Pad is the one difference between the two field lists, and the assertion below
    // checks that it switches the record mode.
    if (chained) fields.push_back({"Pad", aftChar, 600});
    int32_t mapPage = -1;
    const int32_t id = AddTable(store, list, chained ? "Chained" : "Slotted", fields, mapPage);
    TDiskTable t(fields, &store, id, mapPage);
    ASSERT_EQ(t.Manager->GetLargeRecordMode(), chained);
    // Seeding with the table id makes the values repeatable for a given id and different between
    // the two tables.
    std::mt19937 rng(id);
    auto value = [&](int32_t i) -> std::optional<std::vector<uint8_t>> {
      const TZYRFieldDef& f = t.Field(i);
      if (rng() % 5 == 0) return std::nullopt;
      std::vector<uint8_t> v;
      if (IsBLOBType(f.GetBaseType())) {
        // About a third of the BLOBs take 2500 to 5499 bytes and the others 0 to 299, so empty
        // ones can occur too.
        v.resize(rng() % 3 == 0 ? 2500 + rng() % 3000 : rng() % 300);
      } else if (IsVarStringType(f.GetBaseType())) {
        const size_t unit = IsWideType(f.GetBaseType()) ? 2 : 1;
        // Lengths run from zero to the full declared size, counted in characters: Wide, with size
        // 20, takes up to 40 bytes.
        v.resize(unit * (rng() % size_t(f.GetSize() + 1)));
        // Stepping by the unit leaves the high byte of a wide character zero, so 'b' is stored as
        // 62 00. Three letters keep long strings compressible.
        for (size_t k = 0; k < v.size(); k += unit) v[k] = uint8_t('a' + rng() % 3);
        return v;
      } else {
        v.resize(size_t(f.GetMemoryDataSize()));
      }
      // Bytes fall in 1..255, so fixed fields and BLOBs hold no zero byte.
      for (auto& b : v) b = uint8_t(rng() % 255 + 1);
      return v;
    };
    // The map sorts by page and then item, which is the order the expected lines take within a
    // table.
    std::map<std::pair<int32_t, uint16_t>, TRowModel> rows;
    for (int n = 0; n < 30; ++n) {
      TRowModel row;
      for (int32_t i = 0; i < t.FieldCount(); ++i) row.push_back(value(i));
      std::vector<uint8_t> r = t.MakeRecord(row);
      TZYRRecordID rid;
      t.Manager->InsertRecord(r.data(), rid, TDiskTable::kSession);
      rows[{rid.PageNo, rid.ItemNo}] = row;
    }
    int n = 0;
    // n counts visited rows, deleted ones included, because the loop header advances it even after
    // continue. Of 30 rows, 8 are deleted (1, 5, ... 29), 7 updated (2, 6, ... 26) and 22 remain.
    for (auto it = rows.begin(); it != rows.end(); ++n) {
      const TZYRRecordID rid{it->first.first, it->first.second};
      if (n % 4 == 1) {
        t.Manager->DeleteRecord(rid, TDiskTable::kSession);
        // erase returns the following row, so the iterator must not be advanced again.
        it = rows.erase(it);
        continue;
      }
      if (n % 4 == 2) {
        // The stored record is read first so that the fields left alone are written back
        // unchanged. Fields 2 and 5 are Body and Picture, a compressed string and a BLOB; either
        // may become NULL or change length. The map key stays, so an updated row must keep its
        // page and item.
        std::vector<uint8_t> r = t.Read(rid);
        for (int32_t i : {2, 5}) {
          it->second[size_t(i)] = value(i);
          t.SetField(r, i, it->second[size_t(i)]);
        }
        t.Manager->UpdateRecord(r.data(), rid, TDiskTable::kSession);
      }
      ++it;
    }
    t.Manager->SaveMap(TDiskTable::kSession);
    for (auto& [key, row] : rows) {
      std::vector<std::string> line{std::to_string(id), std::to_string(key.first), std::to_string(key.second)};
      for (int32_t i = 0; i < t.FieldCount(); ++i) line.push_back(Shown(t.Field(i), row[size_t(i)]));
      expected.push_back(line);
    }
  }
  // Changes are applied and the file closed before the reader runs, since it works on the file and
  // not on the store.
  store.ApplyChanges(TDiskTable::kSession);
  store.CloseFile();

  auto out = RunDbFileReader(file, "--rows");
  EXPECT_EQ(out["rowsdamaged"], TLines{});
  EXPECT_EQ(out["itemsdamaged"], TLines{});
  EXPECT_EQ(out["unreached"], TLines{});
  // The comparison depends on order: the tables as created, and the rows of each by page and item.
  EXPECT_EQ(out["row"], expected);
}

}  // namespace
}  // namespace kv::engine::testing
