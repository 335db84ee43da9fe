// One running search of a table: what was asked (cursor, direction, where
// to start, what to give back) and the conditions chosen to drive it. The
// table data fills it in FindRecord and hands it to the strategy it runs.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/sqlapi/ZYRSQLForward.h"

namespace kv::engine {

class TZYRRecordBitmap;

struct TZYRSearchRequest {
  TZYRCursor* Cursor = nullptr;                      // whose order, position and filters count
  TZYRScanSearchConditionArray* Conditions = nullptr;  // reduced; not owned
  int32_t Primary = -1;                              // condition that drives an index scan; -1 none
  int32_t Secondary = -1;                            // the other end of its range; -1 none
  int32_t SessionID = 0;
  bool FromEdge = false;                             // before the first (after the last) record
  bool Forward = true;
  bool AnyMatch = false;                             // the first hit of the index will do
  TZYRRecordID* RecordID = nullptr;                  // out: the record found; may be nil
  TZYRRecordBitmap* Bitmap = nullptr;                // collects every match when given
};

}  // namespace kv::engine
