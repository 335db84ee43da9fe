/*
 * Lays a cursor out over a set of field definitions and serves its BLOB fields from byte vectors
 * held in the cursor itself. Setup comes first: it fixes the record layout, projects the fields
 * and leaves the record buffer with every field NULL. OpenBLOB then hands out streams that work
 * directly on the stored bytes, so what is written is there for the next stream without any commit
 * step.
 */
#include "tests/support/doubles/CursorDouble.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::testing {

namespace {

// A BLOB field's bytes in memory, read and written in place.
class TMemoryBLOBStream : public TZYRLocalBLOBStream {
 public:
  TMemoryBLOBStream(std::vector<uint8_t>& Bytes, int Mode) : FBytes(Bytes), FMode(Mode) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // The clamp gives a short read near the end and 0 past it: with 10 bytes, position 7 and Count
    // 8, n is 3.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FBytes.size()) - FPosition, 0, Count);
    if (n > 0) std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FMode == bmRead) throw EZYRException(10115, "Cannot write to read only stream");
    // Writing after a seek past the end zero-fills the gap: 4 bytes, position 6 and Count 3 give 9
    // bytes, with bytes 4 and 5 zero.
    if (FPosition + Count > static_cast<int64_t>(FBytes.size())) FBytes.resize(static_cast<size_t>(FPosition + Count));
    std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    FModified = true;
    return Count;
  }
  int64_t Seek(int64_t Offset, int Origin) override {
    const int64_t base = Origin == os::soBeginning ? 0 : Origin == os::soCurrent ? FPosition
                                                                                 : static_cast<int64_t>(FBytes.size());
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
  }
  void SetSize(int64_t NewSize) override {
    if (FMode == bmRead) throw EZYRException(10116, "Cannot write to read only stream");
    FBytes.resize(static_cast<size_t>(NewSize));
  }
  bool GetModified() const override { return FModified; }
  void SetModified(bool V) override { FModified = V; }
  void SetKeepUnderlying(bool) override {}

 private:
  std::vector<uint8_t>& FBytes;  // the cursor double's copy of the field
  int FMode;
  int64_t FPosition = 0;
  bool FModified = false;
};

}  // namespace

void TCursorDouble::Setup(const TZYRFieldDefs& Fields) {
  GetFieldDefs().Assign(Fields);
  if (GetFieldDefs().GetMemoryRecordSize() == 0) GetFieldDefs().CalcRecordLayout();
  std::vector<int32_t> all(static_cast<size_t>(Fields.GetCount()));
  for (int32_t i = 0; i < Fields.GetCount(); ++i) all[size_t(i)] = i;
  SetProjection(all);
  SetRecordSizes(GetFieldDefs().GetMemoryRecordSize(), GetFieldDefs().GetNullBitmapSize());
  GetRecordBuffer() = AllocRecordBuffer();
  InitRecord(GetRecordBuffer().Data(), false);
}

void TCursorDouble::InitRecord(uint8_t* Buffer, bool) {
  for (int32_t i = 0; i < GetFieldDefs().GetCount(); ++i) SetBitValue(true, i, Buffer);
}

void TCursorDouble::SetProjection(const std::vector<int32_t>& TableFieldNos) {
  GetProjectedFieldDefs().Clear();
  for (int32_t no : TableFieldNos) {
    TZYRFieldDef* f = GetProjectedFieldDefs().AddFieldDef();
    f->Assign(*GetFieldDefs().GetItem(no));
    // Projected fields keep the table record's offsets, so both sets of definitions read the same
    // record buffer.
    f->SetMemoryOffset(GetFieldDefs().GetItem(no)->GetMemoryOffset());
    f->SetSourceFieldNo(no);
  }
  SetProjectionKept(true);
}

TZYRLocalBLOBStream* TCursorDouble::OpenBLOB(bool, int32_t FieldNo, int Mode) {
  ++BLOBOpens;
  // A map's elements stay put when others are added, so the stream's reference survives the
  // opening of other fields.
  std::vector<uint8_t>& bytes = BLOBs[FieldNo];
  if (Mode == TZYRLocalBLOBStream::bmWrite) bytes.clear();
  GetBLOBStreams().push_back({FieldNo, std::make_unique<TMemoryBLOBStream>(bytes, Mode)});
  return GetBLOBStreams().back().Stream.get();
}

void TCursorDouble::CloseBLOB(int32_t FieldNo) {
  ++BLOBCloses;
  // Destroys every stream open on the field, so pointers from OpenBLOB dangle afterwards; the
  // bytes stay in BLOBs.
  std::erase_if(GetBLOBStreams(), [&](const TZYRCursorBLOBStream& s) { return s.FieldNo == FieldNo; });
}

}  // namespace kv::engine::testing
