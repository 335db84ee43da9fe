// TZYRBlobStream: the stream a data set hands out for a BLOB field of its
// current record. The bytes live in the cursor's BLOB stream for the field;
// this wrapper ties that stream's life to the caller, writes the value back
// into the record buffer when it goes, and tells the data set's observers
// when the value changed. The cursor may let go of its stream first (a
// post, a cancel, closing): the wrapper is told and stays harmless.
#pragma once

#include <cstdint>

#include "engine/base/streams/ZYRStream.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"

namespace kv::engine::sql {

class TZYRDataSet;
class TZYRField;

class TZYRBlobStream : public engine::TZYRStream, public TZYRBLOBStreamOwner {
 public:
  // Mode: TZYRLocalBLOBStream::bmRead, bmWrite (the value starts empty) or
  // bmReadWrite. 10106 for a writing mode on a read-only data set.
  TZYRBlobStream(TZYRField& Field, int Mode);
  ~TZYRBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;

  // TZYRBLOBStreamOwner.
  void CloseStream() override;
  void StreamDetached() override { FStream = nullptr; }

 private:
  // The cursor's stream; 10108 once it is gone.
  TZYRLocalBLOBStream& Stream() const;

  TZYRField& FField;
  TZYRDataSet& FDataSet;
  TZYRLocalBLOBStream* FStream = nullptr;  // owned by the cursor
};

}  // namespace kv::engine::sql
