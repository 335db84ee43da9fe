// TZYRNavigationInfo: the parameter block of one navigation step, exchanged
// between the table data, the record manager, the index manager and the
// record bitmap.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRRecordID.h"

namespace kv::engine {

// Modes of a step.
enum : uint8_t { nmCurrent = 0, nmNext = 1, nmPrior = 2 };
// Status of a step.
enum : uint8_t { nsRead = 0, nsBeforeFirst = 1, nsAfterLast = 2, nsNotFound = 3 };

struct TZYRNavigationInfo {
  int32_t SessionID = 0;
  uint8_t Mode = nmCurrent;
  int32_t IndexID = -1;                 // -1: physical order
  TZYRRecordID RecordID;                // in: where to step from; out: the record reached
  uint8_t* RecordBuffer = nullptr;      // receives the record
  bool BeforeFirst = false;             // in/out
  bool AfterLast = false;               // in/out
  uint8_t Status = nsRead;              // out
};

}  // namespace kv::engine
