/*
 * Forwards reads, writes and seeks to the cursor's BLOB stream and keeps track of whether the
 * value changed. The constructor opens that stream and registers this object as its owner;
 * CloseStream, run by the destructor or called earlier, undoes both and reports a change to the
 * data set.
 */
#include "engine/sql/dataset/ZYRBlobStream.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::engine::sql {

TZYRBlobStream::TZYRBlobStream(TZYRField& Field, int Mode) : FField(Field), FDataSet(Field.GetDataSet()) {
  if (Mode != TZYRLocalBLOBStream::bmRead && FDataSet.GetReadOnly())
    throw EZYRException(10106, "Dataset is in read only mode");
  FStream = FDataSet.OpenBlobForField(Field, Mode);
  SetBlockSize(FStream->BlockSize());
  FStream->SetOwner(this);
  FStream->SetModified(false);
  // Truncating a write stream is a change even when nothing is written.
  if (Mode == TZYRLocalBLOBStream::bmWrite) SetSize(0);
}

TZYRBlobStream::~TZYRBlobStream() {
  try {
    CloseStream();
  } catch (...) {
    // A destructor never raises; the cursor still owns and frees the stream.
  }
}

void TZYRBlobStream::CloseStream() {
  if (FStream == nullptr) return;
  TZYRLocalBLOBStream* stream = FStream;
  // The changed flag is read before CloseBlob, after which the stream may be gone. FStream is
  // emptied before that call too, so a second close returns at once.
  SetModified(stream->GetModified());
  stream->SetOwner(nullptr);
  FStream = nullptr;
  FDataSet.CloseBlob(FField);
  if (Modified()) FDataSet.FieldChanged(FField);
}

TZYRLocalBLOBStream& TZYRBlobStream::Stream() const {
  if (FStream == nullptr) throw EZYRException(10108, "Nil pointer occured");
  return *FStream;
}

int64_t TZYRBlobStream::Read(void* Buffer, int64_t Count) { return Stream().Read(Buffer, Count); }

int64_t TZYRBlobStream::Write(const void* Buffer, int64_t Count) {
  const int64_t written = Stream().Write(Buffer, Count);
  if (written > 0) Stream().SetModified(true);
  return written;
}

int64_t TZYRBlobStream::Seek(int64_t Offset, int Origin) { return Stream().Seek(Offset, Origin); }

void TZYRBlobStream::SetSize(int64_t NewSize) {
  Stream().SetSize(NewSize);
  // A size the stream did not take does not count as a change.
  if (Stream().Size() == NewSize) Stream().SetModified(true);
}

}  // namespace kv::engine::sql
