// TZYRLocalBLOBStream: the stream a local cursor hands out for one BLOB
// field of one record. Reads and seeks go through the compressed stream over
// the value's stored bytes; a read-only stream refuses writes (10115) and
// resizes (10116). The cursor owns it; an owner that wraps it (a data set's
// field stream) is told when the cursor lets go first, so it never frees the
// stream a second time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/sqlapi/ZYRLocalBLOBStream.h"

namespace kv::engine {
class TZYRCompressedBLOBStream;
}

namespace kv::engine::sql {

// Whoever wraps a cursor's BLOB stream.
class TZYRBLOBStreamOwner {
 public:
  virtual ~TZYRBLOBStreamOwner() = default;
  // Hands the stream back to its cursor (CloseBLOB writes it into the record).
  virtual void CloseStream() = 0;
  // The cursor freed the stream: the owner must not reach it again.
  virtual void StreamDetached() = 0;
};

class TZYRLocalBLOBStream : public engine::TZYRLocalBLOBStream {
 public:
  TZYRLocalBLOBStream(std::unique_ptr<TZYRCompressedBLOBStream> Compressed, std::unique_ptr<os::TStream> Underlying,
                      int Mode, int32_t FieldNo, uint8_t* RecordBuffer);
  // The compressed stream goes before the bytes it works on; those stay
  // when the keep-underlying flag is set.
  ~TZYRLocalBLOBStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;
  bool GetModified() const override { return FModified; }
  void SetModified(bool V) override { FModified = V; }
  void SetKeepUnderlying(bool V) override { FKeepUnderlying = V; }
  TZYRCompressedBLOBStream* GetCompressedStream() override { return FCompressed.get(); }
  os::TStream* GetUnderlyingStream() override { return FUnderlying.get(); }

  int GetMode() const { return FMode; }
  bool IsWritable() const { return FMode != bmRead; }
  int32_t GetFieldNo() const { return FFieldNo; }
  uint8_t* GetRecordBuffer() const { return FRecordBuffer; }
  TZYRBLOBStreamOwner* GetOwner() const { return FOwner; }
  void SetOwner(TZYRBLOBStreamOwner* V) { FOwner = V; }

 private:
  std::unique_ptr<os::TStream> FUnderlying;              // the value's stored bytes
  std::unique_ptr<TZYRCompressedBLOBStream> FCompressed;  // over FUnderlying
  int FMode;
  int32_t FFieldNo;                     // in the table's fields
  uint8_t* FRecordBuffer;               // not owned
  TZYRBLOBStreamOwner* FOwner = nullptr;  // not owned
  bool FModified = false;
  bool FKeepUnderlying = false;
};

}  // namespace kv::engine::sql
