#include "engine/sql/cursor/ZYRLocalBLOBStream.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"

namespace kv::engine::sql {

TZYRLocalBLOBStream::TZYRLocalBLOBStream(std::unique_ptr<TZYRCompressedBLOBStream> Compressed,
                                         std::unique_ptr<os::TStream> Underlying, int Mode, int32_t FieldNo,
                                         uint8_t* RecordBuffer)
    : FUnderlying(std::move(Underlying)),
      FCompressed(std::move(Compressed)),
      FMode(Mode),
      FFieldNo(FieldNo),
      FRecordBuffer(RecordBuffer) {}

TZYRLocalBLOBStream::~TZYRLocalBLOBStream() {
  FCompressed.reset();
  if (FKeepUnderlying) (void)FUnderlying.release();
}

int64_t TZYRLocalBLOBStream::Read(void* Buffer, int64_t Count) {
  if (!FCompressed) return 0;
  return FCompressed->Read(Buffer, Count);
}

int64_t TZYRLocalBLOBStream::Write(const void* Buffer, int64_t Count) {
  if (FMode == bmRead) throw EZYRException(10115, "Cannot write to read only stream");
  if (!FCompressed) throw EZYRException(10115, "Cannot write to read only stream");
  FModified = true;
  return FCompressed->Write(Buffer, Count);
}

int64_t TZYRLocalBLOBStream::Seek(int64_t Offset, int Origin) {
  if (!FCompressed) return 0;
  return FCompressed->Seek(Offset, Origin);
}

void TZYRLocalBLOBStream::SetSize(int64_t NewSize) {
  if (FMode == bmRead || !FCompressed) throw EZYRException(10116, "Cannot write to read only stream");
  FModified = true;
  FCompressed->SetSize(NewSize);
}

}  // namespace kv::engine::sql
