// TZYRTemporaryTableData, BLOB values: the BLOB file and the streams over
// the values it holds. A value written is appended anew and the record
// points to the new copy; older copies stay until the table empties or goes.
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/items/ZYRDataItems.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

namespace kv::engine {

namespace {

const char* const kSeekMessage = "Cannot set stream position to %d. Position = %d, Size = %d";

// Offsets of descriptors fit the low 48 bits of a field's slot.
constexpr int64_t kMaxBLOBOffset = (int64_t(1) << 48) - 1;

// FieldNo counts from 0. The range tests come before GetItem, so a number outside the definitions
// is never used as an index; a field that is not a BLOB is refused with the same 10000.
const TZYRFieldDef& BLOBField(const TZYRFieldDefs& Fields, int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= Fields.GetCount() || !IsBLOBType(Fields.GetItem(FieldNo)->GetBaseType()))
    throw EZYRException::CreateFmt(10000, "Invalid field number %d", FieldNo);
  return *Fields.GetItem(FieldNo);
}

// The mask drops the top two bytes of the slot: a slot read as 0xABCD000000000014 gives offset 20.
int64_t LoadBLOBOffset(const uint8_t* Record, const TZYRFieldDef& Field) {
  return int64_t(LoadLE64(Record + Field.GetMemoryOffset()) & uint64_t(kMaxBLOBOffset));
}

}  // namespace

// Null for a table without BLOB fields, which makes CreateBLOBFile act as a plain release there.
std::unique_ptr<TZYRStream> TZYRTemporaryTableData::NewBLOBFile() const {
  return FHasBLOBFields ? CreateTemporaryTableFile() : nullptr;
}

// CreateTable and EmptyTable call this with FLock already held, so the lock has to allow the same
// thread to take it again. The old file is released before the new one is made; offsets held by
// rows from before mean nothing afterwards.
void TZYRTemporaryTableData::CreateBLOBFile() {
  std::lock_guard lock(FLock);
  FBLOBFile.reset();
  FBLOBFile = NewBLOBFile();
}

void TZYRTemporaryTableData::DeleteBLOBFile() {
  std::lock_guard lock(FLock);
  FBLOBFile.reset();  // a nameless file is gone once closed
}

void TZYRTemporaryTableData::FreeBLOBData(uint8_t*, int32_t) {}

// Hands out a stream over a private copy of the stored bytes, so later appends to the BLOB file do
// not disturb an open value. Nothing reaches the file or the record until CloseBLOBStream.
std::unique_ptr<TZYRLocalBLOBStream> TZYRTemporaryTableData::OpenBLOBStream(TZYRCursor* Cursor, bool Truncate,
                                                                            int32_t FieldNo, int Mode) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FBLOBFile || FDatabaseData == nullptr) throw EZYRException(10140, "Nil pointer occured");
  const TZYRFieldDef& field = BLOBField(GetFieldDefs(), FieldNo);
  if (field.GetBLOBBlockSize() <= 0) throw EZYRException(10420, "Stream block size = 0 is not allowed");
  TZYRCompressedStreamSettings settings;
  // Block size and compression come from the field definition, because the descriptor records only
  // the block count and the two sizes.
  settings.BlockSize = field.GetBLOBBlockSize();
  settings.CompressionAlgorithm = field.GetBLOBCompressionAlgorithm();
  settings.CompressionMode = field.GetBLOBCompressionMode();
  auto stored = std::make_unique<TZYRTemporaryStream>();
  const uint8_t* record = Cursor ? Cursor->GetRecordBuffer().Data() : nullptr;
  // The field's bit set means no value, and the slot's offset is then not looked at. Truncating
  // and write mode also start empty, leaving the old copy unread. The null test must precede
  // IsBitSet, which reads the record.
  const bool empty = Truncate || Mode == TZYRLocalBLOBStream::bmWrite || record == nullptr || IsBitSet(FieldNo, record);
  if (!empty) {
    const int64_t offset = LoadBLOBOffset(record, field);
    const int64_t fileSize = FBLOBFile->Size();
    // An offset equal to the file size passes here and fails below, where the descriptor read
    // comes up short.
    if (offset > fileSize || FBLOBFile->Seek(offset, os::soBeginning) != offset)
      throw EZYRException::CreateFmt(10141, kSeekMessage, offset, FBLOBFile->Position(), fileSize);
    uint8_t bytes[TZYRDataItemHeader::StoredSize];
    const int64_t read = FBLOBFile->Read(bytes, sizeof bytes);
    const TZYRDataItemHeader descriptor = TZYRDataItemHeader::Load(bytes);
    // The stored bytes must lie inside the file before anything is copied.
    const int64_t start = offset + TZYRDataItemHeader::StoredSize;
    // A full descriptor read proves start is within the file, so the subtraction cannot go
    // negative. In a file of 1000 bytes, a descriptor at 900 puts start at 920 and allows at most
    // 80 stored bytes.
    if (read != TZYRDataItemHeader::StoredSize || descriptor.CompressedSize < 0 ||
        descriptor.CompressedSize > fileSize - start)
      throw EZYRException::CreateFmt(10142,
                                     "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                                     "Bytes Read = %d",
                                     offset, fileSize, TZYRDataItemHeader::StoredSize, read);
    if (descriptor.CompressedSize > 0) stored->LoadFromStreamRange(*FBLOBFile, descriptor.CompressedSize, start);
    stored->Seek(0, os::soBeginning);
    settings.BlockCount = descriptor.BlockCount;
    settings.UncompressedSize = descriptor.UncompressedSize;
  }
  // The compressed stream works on *stored, so both are handed over together and must live equally
  // long.
  auto compressed = std::make_unique<TZYRCompressedBLOBStream>(*stored, empty, settings);
  return FDatabaseData->GetSQLServices().CreateBLOBStream(std::move(compressed), std::move(stored), Cursor, Mode,
                                                          FieldNo);
}

// Appends a changed value as descriptor plus stored bytes, and only then points the record at it.
// The change is made in the cursor's record buffer; writing the row is left to the caller.
void TZYRTemporaryTableData::CloseBLOBStream(TZYRCursor* Cursor, int32_t FieldNo, TZYRLocalBLOBStream& Stream) {
  std::lock_guard lock(FLock);
  if (!FBLOBFile) throw EZYRException(10144, "Nil pointer occured");
  if (!Stream.GetModified()) return;
  const TZYRFieldDef& field = BLOBField(GetFieldDefs(), FieldNo);
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  if (record == nullptr) throw EZYRException(10144, "Nil pointer occured");
  TZYRCompressedBLOBStream* compressed = Stream.GetCompressedStream();
  os::TStream* stored = Stream.GetUnderlyingStream();
  // An empty value appends nothing: the bit alone marks it, and the old offset may stay in the
  // slot.
  if (Stream.Size() == 0 || compressed == nullptr || stored == nullptr) {
    SetBitValue(true, FieldNo, record);
    return;
  }
  const int64_t storedSize = stored->Size();
  // Reads in OpenBLOBStream move the file position, so the end is sought anew for each append.
  const int64_t offset = FBLOBFile->Seek(0, os::soEnd);
  // Keeps the whole value below the 48-bit limit; subtracting from the limit avoids a sum that
  // could overflow.
  if (offset < 0 || offset > kMaxBLOBOffset - TZYRDataItemHeader::StoredSize - storedSize)
    throw EZYRException::CreateFmt(10422, kSeekMessage, offset, FBLOBFile->Position(), FBLOBFile->Size());
  const char* const writeMessage =
      "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
  auto write = [&](const void* Bytes, int64_t Count) {
    const int64_t written = FBLOBFile->Write(Bytes, Count);
    if (written != Count)
      throw EZYRException::CreateFmt(10145, writeMessage, FBLOBFile->Position(), FBLOBFile->Size(), Count, written);
  };
  // The descriptor holds a 32-bit block count, so a larger one is refused before the first byte is
  // written.
  if (compressed->Settings().BlockCount > INT32_MAX)
    throw EZYRException::CreateFmt(10145, writeMessage, offset, FBLOBFile->Size(), TZYRDataItemHeader::StoredSize, 0);
  TZYRDataItemHeader descriptor;
  descriptor.BlockCount = int32_t(compressed->Settings().BlockCount);
  descriptor.UncompressedSize = compressed->Settings().UncompressedSize;
  descriptor.CompressedSize = storedSize;
  uint8_t bytes[TZYRDataItemHeader::StoredSize];
  descriptor.Store(bytes);
  // With 1000 bytes on file and 300 stored, the descriptor takes 1000 to 1019, the data 1020 to
  // 1319, and the next value starts at 1320.
  write(bytes, sizeof bytes);
  // The stored bytes follow; the value's stream keeps its position.
  const int64_t position = stored->Position();
  // Copies through at most 64 KB at a time: 150000 bytes go as 65536, 65536 and 18928.
  std::vector<uint8_t> chunk(size_t(std::min<int64_t>(storedSize, 1 << 16)));
  stored->Seek(0, os::soBeginning);
  for (int64_t done = 0; done < storedSize;) {
    const int64_t n = std::min<int64_t>(int64_t(chunk.size()), storedSize - done);
    if (stored->Read(chunk.data(), n) != n)
      throw EZYRException::CreateFmt(10145, writeMessage, FBLOBFile->Position(), FBLOBFile->Size(), n, 0);
    write(chunk.data(), n);
    done += n;
  }
  stored->Seek(position, os::soBeginning);
  // Reached only after every byte was written, so a failed append leaves the record with its
  // former offset and bit.
  StoreLE64(record + field.GetMemoryOffset(), uint64_t(offset));
  SetBitValue(false, FieldNo, record);
}

}  // namespace kv::engine
