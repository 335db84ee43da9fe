// Shared by the B-tree tests: a table with one index over some of its
// fields, keys built from per-field values, and a disk store of any page size.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/index/ZYRBTreeKeyRef.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine::testing {

// A table of fields and one index over some of them, and records to key.
struct TTable {
  struct Column {
    std::string field;
    bool descending = false;
    bool caseInsensitive = false;
  };
  TTable(std::vector<std::pair<std::string, int>> Fields, std::vector<Column> Columns, int32_t StringSize = 8) {
    for (auto& [name, type] : Fields) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(name);
      f->SetFieldType(type, IsStringType(AdvancedTypeToBaseType(type)) ? StringSize : 0);
    }
    fields.CalcRecordLayout();
    index.SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i) {
      index.GetColumn(int32_t(i)).SetFieldName(Columns[i].field);
      index.GetColumn(int32_t(i)).SetDescending(Columns[i].descending);
      index.GetColumn(int32_t(i)).SetCaseInsensitive(Columns[i].caseInsensitive);
    }
    keyRef.Init(index, &fields);
  }
  // A memory record from per-field values: nullopt is NULL; numbers or texts by field type.
  std::vector<uint8_t> Record(const std::vector<std::optional<std::string>>& Values) const {
    std::vector<uint8_t> record(size_t(fields.GetRecordBufferSize()), 0);
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef* f = fields.GetItem(i);
      const auto& v = Values[size_t(i)];
      if (!v) {
        SetBitValue(true, i, record.data());
        continue;
      }
      uint8_t* at = record.data() + f->GetMemoryOffset();
      if (IsStringType(f->GetBaseType()))
        std::memcpy(at, v->c_str(), std::min<size_t>(v->size(), size_t(f->GetMemoryDataSize() - 1)));
      else
        StoreLE32(at, static_cast<uint32_t>(std::stoi(*v)));
    }
    return record;
  }
  std::vector<uint8_t> Key(const std::vector<std::optional<std::string>>& Values) const {
    std::vector<uint8_t> record = Record(Values);
    std::vector<uint8_t> key(size_t(keyRef.KeySize));
    keyRef.MakeKey(record.data(), key.data());
    return key;
  }
  TZYRFieldDefs fields;
  TZYRIndexDef index;
  TZYRBTreeKeyRef keyRef;
};

inline std::unique_ptr<TZYRDiskPageManager> DiskStore(const ScratchDir& dir, int32_t PageSize) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
  store->CreateFile(dir.File("index.adb"), PageSize, 8);
  return store;
}

}  // namespace kv::engine::testing
