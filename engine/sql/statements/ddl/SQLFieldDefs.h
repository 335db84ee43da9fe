// TSQLFieldDef: one column of a CREATE or ALTER TABLE statement as it was
// written. Only the settings the statement gave are applied to the table,
// so each setting is optional (or a null pointer for the three values).
// TZYRIndexField is one column of a key as written, with its order flags.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/definitions/NamedDefList.h"

namespace kv::engine::sql {

struct TZYRIndexField {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TSQLFieldDef {
 public:
  std::string Name;
  std::optional<uint8_t> EngineType;  // advanced type code
  std::optional<int32_t> Size;
  std::optional<bool> Required;  // NOT NULL true, NULL false
  // AUTOINC sequence
  std::optional<int64_t> Increment;
  std::optional<int64_t> InitialValue;
  std::optional<int64_t> MinAutoIncValue;
  std::optional<int64_t> MaxAutoIncValue;
  std::optional<bool> Cycled;
  // BLOB storage
  std::optional<int32_t> BlobBlockSize;
  std::optional<uint8_t> BlobCompressionAlgorithm;  // 0 NONE, 1 ZLIB, 2 BZIP, 3 PPM
  std::optional<uint8_t> BlobCompressionMode;
  // Given values (a given DEFAULT NULL is a null value, not a nil pointer).
  std::unique_ptr<TZYRVariant> DefaultValue;
  std::unique_ptr<TZYRVariant> MinValue;
  std::unique_ptr<TZYRVariant> MaxValue;
  // Marks of the column clauses; the statement collects the constraints.
  bool PrimaryKey = false;
  bool Unique = false;
};

class TSQLFieldDefs : public TNamedDefList<TSQLFieldDef> {
 public:
  TSQLFieldDef& AddFieldDef() { return Append(); }
};

}  // namespace kv::engine::sql
