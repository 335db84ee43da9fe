// TZYRIndexDefs: a table's indexes. Temporary indexes live only while the
// table is open: the stream holds the others alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/definitions/ZYRMetaObjectDefs.h"

namespace kv::engine {

class TZYRIndexDefs : public TZYRMetaObjectDefsOf<TZYRIndexDef> {
 public:
  TZYRIndexDef* InternalAddCreated() override;
  TZYRIndexDef* AddIndexDef() { return InternalAddCreated(); }
  TZYRIndexDef* GetItemDef(int32_t N) const { return GetItem(N); }
  void SetItemDef(int32_t N, std::unique_ptr<TZYRIndexDef> Item) { SetItem(N, std::move(Item)); }

  // Writes the number of non-temporary indexes (code 10343) and those alone.
  void SaveToStream(os::TStream& Stream) const override;

  // The first index marked primary, or nil.
  TZYRIndexDef* GetPrimaryIndex() const;

  // The object id of the first index (in collection order) whose first N
  // columns are the N fields named (without regard to case), ordered and
  // cased as asked: Orders[i] "ASC" or "DESC", Cases[i] "CASE" or "NO_CASE",
  // any other text asking nothing; -1 when none is. A nil list raises 10389,
  // 10390 or 10391 "Nil pointer occured"; lists of different lengths 10276
  // or 10277 "Error - different lists length. L1 = %d, L2 = %d".
  int32_t FindIndexForFields(const std::vector<std::string>* FieldNames, const std::vector<std::string>* Orders,
                             const std::vector<std::string>* Cases) const;

 protected:
  const char* ClassName() const override { return "TZYRIndexDefs"; }
  int64_t MinItemStreamSize() const override;
  void SaveItems(os::TStream& Stream) const override;
  void LoadItems(os::TStream& Stream, int32_t Count) override;
};

}  // namespace kv::engine
