// TZYRDataSetState and TZYRDataSetObserver: the states a data set passes
// through and what bound controls hear of it. An observer stands where a
// data source and its links would: a grid or an editor registers with the
// data set and is told of every change; all calls have empty defaults.
#pragma once

#include <array>
#include <cstdint>

namespace kv::engine::sql {

class TZYRDataSet;
class TZYRField;

enum class TZYRDataSetState { Inactive, Browse, Edit, Insert, SetKey, CalcFields, Filter };

// A bookmark: the record id (page number, item number) in its 6 stored
// bytes; the seventh is always zero and never compared. The nil bookmark
// (no current record) has all six id bytes 0xFF, as a new record has.
using TZYRBookmark = std::array<uint8_t, 7>;

class TZYRDataSetObserver {
 public:
  virtual ~TZYRDataSetObserver() = default;
  // Opened or closed.
  virtual void ActiveChanged(TZYRDataSet&) {}
  // Every row may differ: open, refresh, a post or delete, a jump.
  virtual void DataSetChanged(TZYRDataSet&) {}
  // The current record moved by Distance rows (Next, Prior, MoveBy).
  virtual void DataSetScrolled(TZYRDataSet&, int32_t /*Distance*/) {}
  // One field of the current record changed, or all of them (nil).
  virtual void RecordChanged(TZYRDataSet&, TZYRField* /*Field*/) {}
  virtual void StateChanged(TZYRDataSet&) {}
  // Before a post: bound editors write the values they still hold.
  virtual void UpdateRecord(TZYRDataSet&) {}
  // Before a move or close: an editor finishes its pending input.
  virtual void CheckBrowseMode(TZYRDataSet&) {}
  // The data set is being destroyed: forget it. Nothing else is heard of it.
  virtual void DataSetDestroying(TZYRDataSet&) {}
};

}  // namespace kv::engine::sql
