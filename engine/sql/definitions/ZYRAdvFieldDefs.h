// TZYRAdvFieldDef and TZYRAdvFieldDefs: the access layer's column list,
// which carries what creating a table needs beyond the framework's field
// definitions: engine type codes, default values, value ranges, AUTOINC
// sequences and BLOB storage settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/definitions/NamedDefList.h"
#include "engine/storage/definitions/ZYRFieldDef.h"

namespace kv::engine::sql {

class TZYRAdvFieldDef {
 public:
  TZYRAdvFieldDef() = default;
  TZYRAdvFieldDef(const TZYRAdvFieldDef&) = delete;
  TZYRAdvFieldDef& operator=(const TZYRAdvFieldDef&) = delete;

  // Copies every field; the three values by their contents.
  void Assign(const TZYRAdvFieldDef& Source);

  std::string Name;
  uint8_t DataType = aftUnknown;  // engine (advanced) type code, 1 CHAR .. 35 WIDEMEMO
  bool Required = false;          // NOT NULL
  int32_t Size = 0;               // for string and bytes types
  TZYRVariant DefaultValue;       // null: no DEFAULT
  TZYRVariant MinValue;           // null: no MINVALUE
  TZYRVariant MaxValue;           // null: no MAXVALUE
  int64_t Increment = 1;          // AUTOINC step
  int64_t InitialValue = 0;       // AUTOINC first value
  int64_t MinAutoIncValue = 0;    // 0: no minimum
  int64_t MaxAutoIncValue = INT64_MAX;  // INT64_MAX: no maximum
  bool Cycled = false;            // the sequence starts again after its last value
  uint8_t BlobCompressionAlgorithm = 0;  // 0 none, 1 zlib, 2 bzip2, 3 PPM
  uint8_t BlobCompressionMode = 0;       // the algorithm's level
  int32_t BlobBlockSize = DefaultBLOBBlockSize;  // bytes per compressed block
};

class TZYRAdvFieldDefs : public TNamedDefList<TZYRAdvFieldDef> {
 public:
  TZYRAdvFieldDef& AddFieldDef() { return Append(); }
  // Frees the first column named Name (without regard to case); none raises
  // 30349 "Field '%s' not found".
  void DeleteField(std::string_view Name);
  // A column of type VARCHAR (2) or WIDEVARCHAR (4).
  bool HasVarStringField() const;
};

}  // namespace kv::engine::sql
