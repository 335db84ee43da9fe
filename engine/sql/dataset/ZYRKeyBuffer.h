// The layout of a data set's key buffer: a record image of the table (null
// bitmap and fields, RecordIDOffset bytes) followed, where a record buffer
// keeps its record id, by the key's own flags: one byte "modified", one byte
// "exclusive" and a signed 32-bit count of the index fields that take part
// (0: all of them). The cursor's key buffer size is RecordIDOffset + 6.
#pragma once

#include <cstdint>
#include <cstring>

namespace kv::engine::sql {

// Which of a data set's six key buffers.
enum TZYRKeyIndex : int32_t {
  kiLookup = 0,        // SetKey / GotoKey
  kiRangeStart = 1,    // range start being edited
  kiRangeEnd = 2,      // range end being edited
  kiCurRangeStart = 3, // the applied range start
  kiCurRangeEnd = 4,   // the applied range end
  kiSave = 5,          // the key being edited as it was (Cancel puts it back)
  KeyBufferCount = 6
};

// The flags of the key buffer Buffer whose record image ends at FlagsOffset.
class TZYRKeyFlags {
 public:
  TZYRKeyFlags(uint8_t* Buffer, int32_t FlagsOffset) : FFlags(Buffer + FlagsOffset) {}

  bool GetModified() const { return FFlags[0] != 0; }
  void SetModified(bool V) { FFlags[0] = V ? 1 : 0; }
  bool GetExclusive() const { return FFlags[1] != 0; }
  void SetExclusive(bool V) { FFlags[1] = V ? 1 : 0; }
  int32_t GetFieldCount() const {
    int32_t n;
    std::memcpy(&n, FFlags + 2, sizeof n);
    return n;
  }
  void SetFieldCount(int32_t V) { std::memcpy(FFlags + 2, &V, sizeof V); }

 private:
  uint8_t* FFlags;  // the "modified" byte; not owned
};

}  // namespace kv::engine::sql
