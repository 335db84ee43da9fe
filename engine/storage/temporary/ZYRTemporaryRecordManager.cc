/*
 * Stores fixed-size records by position, the first FMemoryLimit of them in memory blocks and the
 * rest in a temporary file. Records bound for the file pass through a write buffer, and reads from
 * it go through a cached run. Inserts append, so the position alone tells where a record is, and
 * the counts of records in memory, on file and in the buffer must always add up to FRecordCount.
 * FLock has to be re-entrant: InsertRecord, GetNextRecord and SaveToStream call methods that take
 * it again.
 */
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

const char* const kSeekMessage = "Cannot set stream position to %d. Position = %d, Size = %d";
const char* const kReadMessage = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";

// Native codes of the record part of the table stream: write, read.
enum : int32_t {
  // Each value has its own pair, so the code of a failed save or load tells which value it stopped
  // at. The file size pair also covers the file's contents.
  kWriteRecordSize = 11215, kReadRecordSize = 11217,
  kWriteRecordCount = 11216, kReadRecordCount = 11218,
  kWriteBufferCapacity = 11208, kReadBufferCapacity = 11219,
  kWriteBufferSize = 11209, kReadBufferSize = 11220,
  kWriteInMemory = 11210, kReadInMemory = 11221,
  kWriteMemoryCapacity = 11211, kReadMemoryCapacity = 11222,
  kWriteMemoryLimit = 11212, kReadMemoryLimit = 11223,
  kWriteGrowStep = 11213, kReadGrowStep = 11224,
  kWriteMemoryRecords = 11214, kReadMemoryRecords = 11225,
  kWriteFileSize = 11226, kReadFileSize = 11227,
};

[[noreturn]] void RaiseInvalid(int32_t Code, const char* What, int64_t Value) {
  throw EZYRException::CreateFmt(Code, "Error - invalid %s = %d in temporary table stream", What, Value);
}

void SeekTo(TZYRStream& File, int64_t Offset, int32_t Code) {
  if (File.Seek(Offset, os::soBeginning) != Offset)
    throw EZYRException::CreateFmt(Code, kSeekMessage, Offset, File.Position(), File.Size());
}

}  // namespace

// Holds at least one record, even if a single record is larger than MaxWriteBufferBytes. If 10
// records are asked for and the bytes allow 4, the result is 4; asking for 0 gives 1.
int32_t TZYRTemporaryRecordManager::WriteBufferCapacityFor(int64_t Records, int32_t RecordSize) {
  const int64_t most = std::max<int64_t>(1, MaxWriteBufferBytes / RecordSize);
  return int32_t(std::clamp<int64_t>(Records, 1, most));
}

// A negative limit means a tenth of the free memory, counted in records: 1,000,000,000 bytes free
// and records of 200 bytes give 500,000. A limit of 0 is kept and sends all records to the file.
int32_t TZYRTemporaryRecordManager::MemoryLimitFor(int64_t MemoryLimit, int32_t RecordSize) {
  if (MemoryLimit < 0) {
    int64_t free = EngineMemoryManager().GetFreeMemorySize();
    // A machine whose free memory cannot be read still keeps rows in memory.
    if (free <= 0) free = UnknownFreeMemoryBudget * 10;
    // The fallback above is multiplied by 10 so that this division gives back exactly
    // UnknownFreeMemoryBudget.
    MemoryLimit = free / 10 / RecordSize;
  }
  return int32_t(std::min<int64_t>(MemoryLimit, INT32_MAX));
}

TZYRTemporaryRecordManager::TZYRTemporaryRecordManager(int32_t RecordSize, int32_t WriteBufferRecords,
                                                       int32_t MemoryGrowStep, int64_t MemoryLimit)
    : TZYRBaseRecordManager(RecordSize) {
  // Must come before the calculations below, which divide by the record size.
  if (RecordSize < 1) throw EZYRException::CreateFmt(10124, "Invalid record size = %d", RecordSize);
  FMemoryLimit = MemoryLimitFor(MemoryLimit, RecordSize);
  // MemorySlot divides by the block size derived from this step, so it may not be 0.
  FMemoryGrowStep = std::max(MemoryGrowStep, 1);
  FWriteBufferCapacity = WriteBufferCapacityFor(WriteBufferRecords, RecordSize);
  FWriteBuffer = TZYRMemoryBlock(int64_t(FWriteBufferCapacity) * RecordSize);
}

TZYRTemporaryRecordManager::~TZYRTemporaryRecordManager() = default;

// MemorySlot finds blocks by this number, so it must not change while blocks exist; LoadFromStream
// replaces the grow step together with the blocks.
int32_t TZYRTemporaryRecordManager::BlockRecords() const {
  const int64_t most = std::max<int64_t>(1, MaxMemoryBlockBytes / FMemoryRecordSize);
  return int32_t(std::min<int64_t>(FMemoryGrowStep, most));
}

// With blocks of 1000 records, position 2500 is slot 500 of block 2. This holds because only the
// last block can be shorter. The check covers the block, not whether the slot has been filled.
uint8_t* TZYRTemporaryRecordManager::MemorySlot(int64_t Position) const {
  const int64_t per = BlockRecords();
  const size_t block = size_t(Position / per);
  if (block >= FMemory.size()) throw EZYRException(10127, "Error retreiving record");
  return FMemory[block].Data() + (Position % per) * FMemoryRecordSize;
}

// To be called only while the capacity is below the limit. The last block is cut to fit: a limit
// of 2500 with blocks of 1000 gives 1000, 1000 and 500.
void TZYRTemporaryRecordManager::GrowMemory() {
  const int32_t records = std::min(BlockRecords(), FMemoryLimit - FMemoryCapacity);
  FMemory.emplace_back(int64_t(records) * FMemoryRecordSize);
  // Raised after the allocation, so a failed one leaves the capacity true.
  FMemoryCapacity += records;
}

void TZYRTemporaryRecordManager::EmptyTable(int32_t) {
  Guard guard(FLock);
  FRecordCount = 0;
  FWriteBufferRecords = 0;
  FMemory.clear();
  FRecordsInMemory = 0;
  FMemoryCapacity = 0;
  FRecordFile.reset();  // a nameless file is gone once closed
  // Positions start again at 0, so a run read from the old file must not answer for new records.
  FReadCacheFirst = -1;
  FReadCacheRecords = 0;
}

bool TZYRTemporaryRecordManager::InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t) {
  Guard guard(FLock);
  const int64_t position = FRecordCount;
  // The second test keeps the byte offset in the record file within 64 bits.
  if (position + 1 >= MaxRecordCount ||
      (position >= FMemoryLimit && position - FMemoryLimit >= INT64_MAX / FMemoryRecordSize))
    throw EZYRException::CreateFmt(10138, "Error - cannot insert record, record count = %d, limit is %d", position,
                                   MaxRecordCount - 1);
  // Until the limit is reached FRecordsInMemory equals the position, so the slot found by position
  // is the next free one.
  if (FRecordsInMemory < FMemoryCapacity || FMemoryCapacity < FMemoryLimit) {
    if (FRecordsInMemory == FMemoryCapacity) GrowMemory();
    std::memcpy(MemorySlot(position), Record, size_t(FMemoryRecordSize));
    ++FRecordsInMemory;
  } else {
    // Created before anything is buffered, because FlushWriteBuffer refuses to run without a file.
    if (!FRecordFile) FRecordFile = CreateTemporaryTableFile();
    // A full buffer is flushed only when another record follows, so the record just inserted is
    // still in the buffer and TakeBackLastRecord can remove it.
    if (FWriteBufferRecords == FWriteBufferCapacity) FlushWriteBuffer();
    std::memcpy(FWriteBuffer.Data() + int64_t(FWriteBufferRecords) * FMemoryRecordSize, Record,
                size_t(FMemoryRecordSize));
    ++FWriteBufferRecords;
  }
  RecordID = PositionToRecordID(position);
  // Raised last, since FlushWriteBuffer works out its file offset from FRecordCount and must not
  // count the new record yet.
  FRecordCount = position + 1;
  return true;
}

// Undoes the latest insert by lowering the counts; the bytes stay where they are. An empty table
// is left alone, and a last record that has already gone to the file cannot be taken back. The
// read cache stays valid because it holds only records on file.
void TZYRTemporaryRecordManager::TakeBackLastRecord() {
  Guard guard(FLock);
  if (FRecordCount == 0) return;
  if (FRecordCount <= FMemoryLimit)
    --FRecordsInMemory;
  else if (FWriteBufferRecords > 0)
    --FWriteBufferRecords;
  else
    throw EZYRException(10127, "Error retreiving record");
  --FRecordCount;
}

void TZYRTemporaryRecordManager::FlushWriteBuffer() {
  Guard guard(FLock);
  if (FWriteBufferRecords == 0) return;
  if (FWriteBufferRecords > FWriteBufferCapacity)
    throw EZYRException::CreateFmt(10126, "Invalid record count = %d. Limit is %d", FWriteBufferRecords,
                                   FWriteBufferCapacity);
  if (!FRecordFile) throw EZYRException(10125, "Error writing to stream");
  // The offset is the number of records already on file. With a limit of 1000, 1030 records and 10
  // of them buffered, writing starts at record 20 of the file.
  SeekTo(*FRecordFile, (FRecordCount - FMemoryLimit - FWriteBufferRecords) * FMemoryRecordSize, 10128);
  const int64_t bytes = int64_t(FWriteBufferRecords) * FMemoryRecordSize;
  FReadCacheFirst = -1;
  FReadCacheRecords = 0;
  // The buffer count is cleared only after a full write. After a failure the records are still
  // read from the buffer, and the next flush starts at the same offset.
  if (FRecordFile->Write(FWriteBuffer.Data(), bytes) != bytes) throw EZYRException(10125, "Error writing to stream");
  FWriteBufferRecords = 0;
}

void TZYRTemporaryRecordManager::ReadRecord(uint8_t* Buffer, int64_t Position) {
  Guard guard(FLock);
  if (Position < 0 || Position >= FRecordCount) throw EZYRException(10127, "Error retreiving record");
  if (Position < FMemoryLimit) {
    std::memcpy(Buffer, MemorySlot(Position), size_t(FMemoryRecordSize));
    return;
  }
  // The last records may still wait in the write buffer.
  const int64_t buffered = Position - (FRecordCount - FWriteBufferRecords);
  if (buffered >= 0) {
    std::memcpy(Buffer, FWriteBuffer.Data() + buffered * FMemoryRecordSize, size_t(FMemoryRecordSize));
    return;
  }
  // An emptied cache has first -1 and 0 records, so any position fails this test and is read from
  // the file.
  if (Position < FReadCacheFirst || Position >= FReadCacheFirst + FReadCacheRecords) ReadRun(Position);
  std::memcpy(Buffer, FReadCache.Data() + (Position - FReadCacheFirst) * FMemoryRecordSize, size_t(FMemoryRecordSize));
}

void TZYRTemporaryRecordManager::ReadRun(int64_t Position) {
  const int64_t per = std::max<int64_t>(1, ReadCacheBytes / FMemoryRecordSize);
  if (FReadCache.Data() == nullptr) FReadCache = TZYRMemoryBlock(per * FMemoryRecordSize);
  // The cache counts as empty until the read has succeeded, because a failed read may leave part
  // of its bytes in the block.
  FReadCacheFirst = -1;
  FReadCacheRecords = 0;
  // Runs start at multiples of per, counted from the start of the file. With a limit of 1000 and
  // runs of 64, position 1100 is served by the run from 1064.
  const int64_t first = FMemoryLimit + (Position - FMemoryLimit) / per * per;
  const int64_t onFile = FRecordCount - FWriteBufferRecords;
  // The last run is cut at the end of the file part; buffered records are not on file yet.
  const int64_t records = std::min(per, onFile - first);
  const int64_t offset = (first - FMemoryLimit) * FMemoryRecordSize;
  SeekTo(*FRecordFile, offset, 10129);
  const int64_t read = FRecordFile->Read(FReadCache.Data(), records * FMemoryRecordSize);
  if (read != records * FMemoryRecordSize)
    throw EZYRException::CreateFmt(10130, kReadMessage, offset, FRecordFile->Size(), records * FMemoryRecordSize,
                                   read);
  FReadCacheFirst = first;
  FReadCacheRecords = records;
}

bool TZYRTemporaryRecordManager::RecordExists(const TZYRRecordID& RecordID, int32_t) {
  Guard guard(FLock);
  // Records are not deleted singly from the middle, so each position below the count is in use.
  return RecordIDToPosition(RecordID) < FRecordCount;
}

int64_t TZYRTemporaryRecordManager::GetApproxRecNo(const TZYRRecordID& RecordID, int32_t) {
  Guard guard(FLock);
  const int64_t position = RecordIDToPosition(RecordID);
  // Record numbers count from 1; -1 means there is no such record.
  return position < FRecordCount ? position + 1 : -1;
}

// Works out the status and target position first and reads only when the status is nsRead. In the
// other cases the buffer, the record ID and the BeforeFirst and AfterLast flags stay as they were.
void TZYRTemporaryRecordManager::GetNextRecord(TZYRNavigationInfo& Info) {
  Guard guard(FLock);
  const int64_t count = FRecordCount;
  int64_t position = -1;
  // An empty table answers nsAfterLast in every mode, nmPrior included.
  if (count == 0) {
    Info.Status = nsAfterLast;
  } else if (Info.BeforeFirst) {
    Info.Status = Info.Mode == nmNext ? nsRead : Info.Mode == nmPrior ? nsBeforeFirst : nsNotFound;
    if (Info.Status == nsRead) {
      position = 0;
      Info.BeforeFirst = false;
    }
  } else if (Info.AfterLast) {
    Info.Status = Info.Mode == nmPrior ? nsRead : Info.Mode == nmNext ? nsAfterLast : nsNotFound;
    if (Info.Status == nsRead) {
      position = count - 1;
      Info.AfterLast = false;
    }
  } else {
    const int64_t p = RecordIDToPosition(Info.RecordID);
    if (Info.Mode == nmCurrent) {
      Info.Status = p >= count ? nsNotFound : nsRead;
      position = p;
    } else if (Info.Mode == nmNext) {
      Info.Status = p >= count - 1 ? nsAfterLast : nsRead;
      position = p + 1;
    } else {
      // A position left behind by an emptied table steps back to the last row.
      Info.Status = p <= 0 ? nsBeforeFirst : nsRead;
      // With 3 records left and an old position of 10, the step goes to position 2.
      position = std::min(p - 1, count - 1);
    }
  }
  if (Info.Status != nsRead) return;
  ReadRecord(Info.RecordBuffer, position);
  Info.RecordID = PositionToRecordID(position);
}

// ---- The record part of the table stream ----

void TZYRTemporaryRecordManager::SaveToStream(os::TStream& Stream) {
  Guard guard(FLock);
  // After the flush all records past the memory limit are on file, so the stream needs no buffered
  // records and the load can start with an empty buffer.
  FlushWriteBuffer();
  WriteStreamI32(Stream, FMemoryRecordSize, kWriteRecordSize);
  WriteStreamI64(Stream, FRecordCount, kWriteRecordCount);
  WriteStreamI32(Stream, FWriteBufferCapacity, kWriteBufferCapacity);
  WriteStreamI32(Stream, int32_t(int64_t(FWriteBufferCapacity) * FMemoryRecordSize), kWriteBufferSize);
  WriteStreamI32(Stream, FRecordsInMemory, kWriteInMemory);
  WriteStreamI32(Stream, FMemoryCapacity, kWriteMemoryCapacity);
  WriteStreamI32(Stream, FMemoryLimit, kWriteMemoryLimit);
  WriteStreamI32(Stream, FMemoryGrowStep, kWriteGrowStep);
  if (FMemoryCapacity > 0) {
    int64_t left = FRecordsInMemory;
    for (const TZYRMemoryBlock& block : FMemory) {
      // Only filled slots are written: 1500 records in blocks of 1000 go out as 1000 and 500,
      // though the capacity is 2000.
      const int64_t records = std::min<int64_t>(left, BlockRecords());
      if (records <= 0) break;
      WriteStreamBuffer(block.Data(), records * FMemoryRecordSize, Stream, kWriteMemoryRecords);
      left -= records;
    }
  }
  // On loading this must equal the records past the limit times the record size, and 0 when there
  // are none.
  const int64_t fileSize = FRecordCount > FMemoryLimit && FRecordFile ? FRecordFile->Size() : 0;
  WriteStreamI64(Stream, fileSize, kWriteFileSize);
  if (fileSize > 0) WriteEmbeddedFile(*FRecordFile, Stream, kWriteFileSize);
}

void TZYRTemporaryRecordManager::LoadFromStream(os::TStream& Stream) {
  Guard guard(FLock);
  const int32_t recordSize = ReadStreamI32(Stream, kReadRecordSize);
  const int64_t count = ReadStreamI64(Stream, kReadRecordCount);
  const int32_t bufferCapacity = ReadStreamI32(Stream, kReadBufferCapacity);
  const int32_t bufferSize = ReadStreamI32(Stream, kReadBufferSize);
  const int32_t inMemory = ReadStreamI32(Stream, kReadInMemory);
  const int32_t memoryCapacity = ReadStreamI32(Stream, kReadMemoryCapacity);
  const int32_t limit = ReadStreamI32(Stream, kReadMemoryLimit);
  const int32_t growStep = ReadStreamI32(Stream, kReadGrowStep);
  // Every value against the table and the others, before anything is allocated.
  if (recordSize != FMemoryRecordSize) RaiseInvalid(kReadRecordSize, "record size", recordSize);
  if (count < 0 || count >= MaxRecordCount) RaiseInvalid(kReadRecordCount, "record count", count);
  if (bufferCapacity < 1) RaiseInvalid(kReadBufferCapacity, "write buffer capacity", bufferCapacity);
  // Compared in 64 bits, since the product of two 32-bit values may not fit in 32.
  if (int64_t(bufferSize) != int64_t(bufferCapacity) * recordSize)
    RaiseInvalid(kReadBufferSize, "write buffer size", bufferSize);
  if (limit < 0) RaiseInvalid(kReadMemoryLimit, "memory limit", limit);
  if (growStep < 1) RaiseInvalid(kReadGrowStep, "memory grow step", growStep);
  // ReadRecord looks in memory for each position below the limit, so memory must hold exactly the
  // smaller of count and limit.
  if (inMemory != std::min<int64_t>(count, limit)) RaiseInvalid(kReadInMemory, "records in memory", inMemory);
  if (memoryCapacity < inMemory || memoryCapacity > limit)
    RaiseInvalid(kReadMemoryCapacity, "memory capacity", memoryCapacity);
  // Makes sure the file size worked out below does not overflow.
  if (count - limit > 0 && count - limit > INT64_MAX / recordSize) RaiseInvalid(kReadRecordCount, "record count", count);

  // The new state is built aside and taken only once the whole part was read.
  TZYRTemporaryRecordManager loaded(recordSize, bufferCapacity, growStep, limit);
  if (memoryCapacity > 0) {
    // The bytes the records need are checked before blocks are allocated for them. Blocks are then
    // grown just far enough for the records, not up to the capacity in the stream.
    CheckStreamBytesLeft(Stream, int64_t(inMemory) * recordSize, kReadMemoryRecords);
    while (loaded.FMemoryCapacity < inMemory) loaded.GrowMemory();
    int64_t left = inMemory;
    for (TZYRMemoryBlock& block : loaded.FMemory) {
      const int64_t records = std::min<int64_t>(left, loaded.BlockRecords());
      ReadStreamBuffer(block.Data(), records * recordSize, Stream, kReadMemoryRecords);
      left -= records;
    }
  }
  loaded.FRecordsInMemory = inMemory;
  const int64_t fileSize = ReadStreamI64(Stream, kReadFileSize);
  const int64_t expected = count > limit ? (count - limit) * recordSize : 0;
  if (fileSize != expected) RaiseInvalid(kReadFileSize, "record file size", fileSize);
  if (fileSize > 0) loaded.FRecordFile = ReadEmbeddedFile(Stream, fileSize, kReadFileSize);
  FRecordCount = count;
  // Taken from loaded and not from the stream, because the constructor may have cut the capacity
  // to what MaxWriteBufferBytes allows.
  FWriteBufferCapacity = loaded.FWriteBufferCapacity;
  FWriteBuffer = std::move(loaded.FWriteBuffer);
  FWriteBufferRecords = 0;
  FRecordsInMemory = inMemory;
  // Has to describe the blocks really allocated, which may be fewer than the stream's capacity
  // called for.
  FMemoryCapacity = loaded.FMemoryCapacity;
  FMemory = std::move(loaded.FMemory);
  FRecordFile = std::move(loaded.FRecordFile);
  // A run cached from the former file must not serve the new one. The cache block itself can stay,
  // as the record size is the same.
  FReadCacheFirst = -1;
  FReadCacheRecords = 0;
  FMemoryLimit = limit;
  FMemoryGrowStep = growStep;
}

}  // namespace kv::engine
