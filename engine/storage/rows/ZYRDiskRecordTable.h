// TZYRDiskRecordTable: what a disk record manager needs of the table it
// stores: names and ids for its pages and messages, the field definitions
// with their record layout, the BLOB data blocks its record buffers own, and
// the settings of its page maps. The disk table data implements it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/items/ZYRBLOBDataBlocks.h"

namespace kv::engine {

class TZYRDiskRecordTable {
 public:
  virtual ~TZYRDiskRecordTable() = default;
  virtual const std::string& GetTableName() const = 0;
  // Owner id of the table's pages.
  virtual int32_t GetTableID() const = 0;
  // With the record layout computed.
  virtual const TZYRFieldDefs& GetFieldDefs() const = 0;
  virtual TZYRBLOBDataBlocks& GetBLOBDataBlocks() = 0;
  virtual int32_t GetRandomSearchRetryCount() const = 0;
  // Asked whether a cached page must be read again; may be nil.
  virtual TZYRPageVisibility* GetPageVisibility() = 0;
  // Whether the table is open exclusively (its page maps then stay loaded).
  virtual bool GetOpenExclusive() const = 0;
};

}  // namespace kv::engine
