// TZYRMemoryTableData, the table stream: writing a table whole to a stream
// and reading it back (layout in ZYRMemoryTableStreamFormat.h).
//
// Reading trusts nothing it reads: every size and count is checked against
// the bytes left and against the other values before memory is allocated,
// every byte of the stream is read at most once (so memory follows its size),
// and everything is built beside the table's current content, which is
// replaced only once the whole stream was read and checked.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/memory/ZYRMemoryRecordManager.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/memory/ZYRMemoryTableStreamFormat.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

std::atomic<int64_t> GMaxLoadBodySize{int64_t(1) << 30};

[[noreturn]] void Damaged(const std::string& Table, const char* Why) {
  throw EZYRException::CreateFmt(10458, "Invalid memory table stream of table '%s': %s", Table, Why);
}

struct THeader {
  double Version = zys::kVersion;
  int64_t RecordCount = 0;
  int64_t UncompressedSize = 0;
  int32_t CompressedSize = 0;
  uint8_t Algorithm = 0;
  uint8_t Mode = 1;
};

void WriteHeader(os::TStream& Stream, const THeader& H, const std::string& Name, int64_t IDSequence) {
  uint8_t b[zys::kHeaderSize] = {};
  std::memcpy(b + zys::kOffSignature, zys::kSignature, 4);
  StoreLE64(b + zys::kOffVersion, std::bit_cast<uint64_t>(H.Version));
  StoreLE64(b + zys::kOffRecordCount, uint64_t(H.RecordCount));
  StoreLE64(b + zys::kOffUncompressedSize, uint64_t(H.UncompressedSize));
  StoreLE32(b + zys::kOffCompressedSize, uint32_t(H.CompressedSize));
  b[zys::kOffAlgorithm] = H.Algorithm;
  b[zys::kOffMode] = H.Mode;
  b[zys::kOffNameLength] = uint8_t(Name.size());
  WriteStreamBuffer(b, zys::kHeaderSize, Stream, 10156);
  WriteStreamBuffer(Name.data(), int64_t(Name.size()), Stream, 10157);
  WriteStreamI64(Stream, IDSequence, 10416);
}

// The 8-byte BLOB slot of a field in a record: stream position on disk,
// handle and mark in memory.
constexpr int kBLOBSlotSize = 8;

}  // namespace

void TZYRMemoryTableData::SetMaxLoadBodySize(int64_t Bytes) { GMaxLoadBodySize = Bytes; }
int64_t TZYRMemoryTableData::GetMaxLoadBodySize() { return GMaxLoadBodySize; }

// ---- Saving ----

void TZYRMemoryTableData::SaveToStream(os::TStream& Stream) { SaveToStream(Stream, 0, 0, 0); }

void TZYRMemoryTableData::SaveToStream(os::TStream& Stream, uint8_t Algorithm, uint8_t Mode, int32_t Value) {
  Guard lock(FLock);
  TZYRTableData::SaveToStream(Stream);
  CheckNotDropped();
  THeader header;
  header.Algorithm = Algorithm;
  header.Mode = Mode == 0 ? 1 : Mode;
  header.CompressedSize = Value;
  if (Algorithm > 3 || (Algorithm != 0 && !IsValidCompressionMode(Algorithm, header.Mode)))
    throw EZYRException::CreateFmt(10442, "Cannot save table '%s' - invalid compression algorithm %d, mode %d",
                                   FTableName, int(Algorithm), int(header.Mode));
  if (FTableName.size() > 255)
    throw EZYRException::CreateFmt(10157, "Cannot save table '%s' - name too long", FTableName);
  header.RecordCount = FRecordManager ? FRecordManager->GetRecordCount() : 0;
  const int64_t idSequence = FDatabaseData ? FDatabaseData->GetIDSequence().GetLastValue() : 0;
  if (Algorithm == 0) {
    // A plain body goes straight behind the header; BLOB positions count
    // from the header's first byte.
    const int64_t start = Stream.Position();
    WriteHeader(Stream, header, FTableName, idSequence);
    WriteBody(Stream, start);
    return;
  }
  // A compressed body is built and compressed in memory; nothing reaches
  // Stream unless compression succeeded.
  TZYRMemoryStream body;
  WriteBody(body, 0);
  std::vector<uint8_t> packed;
  if (!CompressBuffer(Algorithm, header.Mode, body.Memory(), body.Size(), packed) ||
      packed.size() > size_t(std::numeric_limits<int32_t>::max()))
    throw EZYRException::CreateFmt(10442, "Cannot save table '%s' - compression failed (algorithm %d, mode %d)",
                                   FTableName, int(Algorithm), int(header.Mode));
  header.UncompressedSize = body.Size();
  header.CompressedSize = int32_t(packed.size());
  WriteHeader(Stream, header, FTableName, idSequence);
  WriteStreamBuffer(packed.data(), int64_t(packed.size()), Stream, 10157);
}

void TZYRMemoryTableData::WriteBody(os::TStream& Body, int64_t BLOBBase) {
  if (!FFieldManager || !FConstraintManager || !FIndexManager || !FSequenceManager)
    throw EZYRException(10196, "Nil pointer occured");
  SaveSequences(Body);
  FFieldManager->SaveToStream(Body);
  FConstraintManager->SaveToStream(Body);
  FIndexManager->SaveToStream(Body);
  WriteRecords(Body, BLOBBase);
}

void TZYRMemoryTableData::WriteRecords(os::TStream& Body, int64_t BLOBBase) {
  TZYRMemoryRecordManager* rows = GetMemoryRecordManager();
  if (rows == nullptr || rows->GetRecordCount() == 0) return;
  rows->SaveToStream(Body);
  const int32_t size = GetRecordBufferSize();
  const TZYRFieldDefs& fields = GetFieldDefs();
  std::vector<uint8_t> copy(static_cast<size_t>(size));
  struct TStored {
    TZYRBLOBDataHeader Header;
    std::span<const uint8_t> Bytes;
  };
  std::vector<TStored> blobs;
  for (int32_t slot = rows->GetFirstSlot(); slot <= rows->GetLastSlot(); ++slot) {
    if (!rows->RecordExists({slot, 0}, SystemSessionID)) continue;
    const uint8_t* row = rows->SlotData(slot);
    if (!FHasBLOBFields) {
      WriteStreamBuffer(row, size, Body, 10200);
      continue;
    }
    // Each non-null BLOB field names where its stored BLOB will be.
    std::memcpy(copy.data(), row, size_t(size));
    blobs.clear();
    int64_t at = Body.Position() - BLOBBase + size;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *fields.GetItem(i);
      if (!IsBLOBType(f.GetBaseType()) || IsBitSet(i, row)) continue;
      const TZYRMemoryBlock* block = FBLOBDataBlocks.Find(TZYRBLOBDataBlocks::GetHandle(row, f));
      if (block == nullptr) throw EZYRException(10196, "Nil pointer occured");
      TStored s{TZYRBLOBDataBlocks::ReadHeader(*block), TZYRBLOBDataBlocks::StoredBytes(*block)};
      StoreLE64(copy.data() + f.GetMemoryOffset(), uint64_t(at));
      at += zys::kBLOBDescriptorSize + int64_t(s.Bytes.size());
      blobs.push_back(s);
    }
    WriteStreamBuffer(copy.data(), size, Body, 10197);
    for (const TStored& s : blobs) {
      uint8_t d[zys::kBLOBDescriptorSize];
      StoreLE32(d, uint32_t(s.Header.BlockCount));
      StoreLE64(d + 4, uint64_t(s.Header.UncompressedSize));
      StoreLE64(d + 12, uint64_t(s.Bytes.size()));
      WriteStreamBuffer(d, zys::kBLOBDescriptorSize, Body, 10198);
      WriteStreamBuffer(s.Bytes.data(), int64_t(s.Bytes.size()), Body, 10199);
    }
  }
}

// ---- Loading ----

// Everything a load replaces.
struct TZYRMemoryTableData::TState {
  std::string TableName;
  std::unique_ptr<TZYRBaseFieldManager> FieldManager;
  std::unique_ptr<TZYRBaseConstraintManager> ConstraintManager;
  std::unique_ptr<TZYRBaseIndexManager> IndexManager;
  std::unique_ptr<TZYRBaseRecordManager> RecordManager;
  std::unique_ptr<TZYRBaseSequenceManager> SequenceManager;
  std::unique_ptr<TZYRMemoryPageManager> PageStore = std::make_unique<TZYRMemoryPageManager>();
  TZYRBLOBDataBlocks BLOBDataBlocks;
  bool HasBLOBFields = false;
};

void TZYRMemoryTableData::SwapState(TState& S) {
  std::swap(FTableName, S.TableName);
  std::swap(FFieldManager, S.FieldManager);
  std::swap(FConstraintManager, S.ConstraintManager);
  std::swap(FIndexManager, S.IndexManager);
  std::swap(FRecordManager, S.RecordManager);
  std::swap(FSequenceManager, S.SequenceManager);
  std::swap(FPageStore, S.PageStore);
  std::swap(FBLOBDataBlocks, S.BLOBDataBlocks);
  std::swap(FHasBLOBFields, S.HasBLOBFields);
}

void TZYRMemoryTableData::LoadFromStream(os::TStream& Stream) {
  Guard lock(FLock);
  TZYRTableData::LoadFromStream(Stream);
  CheckNotDropped();
  const int64_t start = Stream.Position();

  // The header.
  uint8_t h[zys::kHeaderSize];
  ReadStreamBuffer(h, zys::kHeaderSize, Stream, 10160);
  if (std::memcmp(h + zys::kOffSignature, zys::kSignature, 4) != 0)
    throw EZYRException::CreateFmt(10161, "Invalid signature = %s. Should be %s",
                                   std::string(reinterpret_cast<const char*>(h), 4), "ZYS1");
  const double version = LoadLEDouble(h + zys::kOffVersion);
  auto badVersion = [&](int32_t Code) {
    return EZYRException::CreateFmt(Code, "Invalid version number = %f. Should be %f", version, zys::kVersion);
  };
  if (!(version <= zys::kMaxVersion) || std::isnan(version)) throw badVersion(10162);
  if (version < 1.0001) throw badVersion(10443);
  if (version < 1.010001) throw badVersion(10454);
  if (version < zys::kMinVersion) throw badVersion(10455);
  std::string tableName(h[zys::kOffNameLength], '\0');
  ReadStreamBuffer(tableName.data(), int64_t(tableName.size()), Stream, 10163);
  const int64_t idSequence = ReadStreamI64(Stream, 10417);
  // The table takes the stream's name, which must not be another table's.
  CheckNameFree(tableName);
  const int64_t records = int64_t(LoadLE64(h + zys::kOffRecordCount));
  if (records < 0 || records > std::numeric_limits<int32_t>::max()) Damaged(tableName, "record count");
  const uint8_t algorithm = h[zys::kOffAlgorithm];

  // The body: the stream itself, or its decompressed copy.
  TZYRMemoryStream unpacked;
  os::TStream* body = &Stream;
  int64_t blobBase = start;
  if (algorithm != 0) {
    const int32_t packedSize = LoadLE32s(h + zys::kOffCompressedSize);
    const int64_t plainSize = int64_t(LoadLE64(h + zys::kOffUncompressedSize));
    if (algorithm > 3) Damaged(tableName, "compression algorithm");
    if (packedSize <= 0) Damaged(tableName, "compressed body size");
    if (plainSize <= 0 || plainSize > GMaxLoadBodySize) Damaged(tableName, "body size");
    CheckStreamBytesLeft(Stream, packedSize, 10160);
    std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
    ReadStreamBuffer(packed.data(), packedSize, Stream, 10160);
    std::vector<uint8_t> plain;
    int64_t produced = plainSize;
    if (!DecompressBuffer(algorithm, packed.data(), packedSize, produced, plain) || produced != plainSize)
      throw EZYRException::CreateFmt(10441, "Cannot load table '%s' - the compressed body is damaged", tableName);
    packed = {};
    WriteStreamBuffer(plain.data(), produced, unpacked, 10160);
    unpacked.Seek(0, os::soBeginning);
    body = &unpacked;
    blobBase = 0;
  }

  // Built beside the current content, which comes back on any failure.
  TState old;
  SwapState(old);
  try {
    FTableName = tableName;
    LoadBody(*body, blobBase, version, records);
  } catch (...) {
    DiscardState();
    SwapState(old);
    throw;
  }
  // The old content is freed while installed (its managers refer to this
  // table), then the loaded one goes back in.
  TState loaded;
  SwapState(loaded);
  SwapState(old);
  DiscardState();
  SwapState(loaded);
  FRecordsToLoad = 0;
  if (FDatabaseData != nullptr && idSequence > FDatabaseData->GetIDSequence().GetLastValue())
    FDatabaseData->GetIDSequence().SetLastValue(idSequence);
}

void TZYRMemoryTableData::LoadBody(os::TStream& Body, int64_t BLOBBase, double Version, int64_t RecordCount) {
  FRecordsToLoad = int32_t(RecordCount);
  CreateSequenceManager();
  LoadSequences(Body);
  FFieldManager = std::make_unique<TZYRBaseFieldManager>(this, FSequenceManager.get());
  FFieldManager->SetFormatVersion(Version);
  FFieldManager->LoadFromStream(Body);
  FConstraintManager = std::make_unique<TZYRBaseConstraintManager>(this);
  FConstraintManager->LoadFromStream(Body);
  FIndexManager = std::make_unique<TZYRBaseIndexManager>(this);
  FIndexManager->LoadFromStream(Body);

  // The definitions must hold together as a created table's do.
  TZYRFieldDefs& fields = FFieldManager->GetFieldDefs();
  const TZYRIndexDefs& indexes = FIndexManager->GetIndexDefs();
  if (fields.GetCount() == 0) Damaged(FTableName, "no fields");
  if (FPageStore->GetPageSize() != ZYRMemoryPageSize || FPageStore->GetPageHeaderSize() != 0)
    Damaged(FTableName, "index page size");
  ValidateDefinitions(fields, indexes, FConstraintManager->GetConstraintDefs());
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const int32_t root = indexes.GetItem(i)->GetRootPage();
    if (!indexes.GetItem(i)->GetTemporary() && root != -1 && !FPageStore->IsPageAllocated(root))
      Damaged(FTableName, "index root page");
  }
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    TZYRFieldDef& f = *fields.GetItem(i);
    if (f.IsAutoInc()) FSequenceManager->GetSequence(f.GetSequenceObjectID());
  }
  fields.CalcRecordLayout();
  FConstraintManager->GetConstraintDefs().SetTableName(FTableName);
  FConstraintManager->ResolveAll();
  FHasBLOBFields = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i) FHasBLOBFields |= IsBLOBType(fields.GetItem(i)->GetBaseType());
  CreateRecordManager();
  if (RecordCount > 0) ReadRecords(Body, BLOBBase);
}

void TZYRMemoryTableData::ReadRecords(os::TStream& Body, int64_t BLOBBase) {
  TZYRMemoryRecordManager& rows = *GetMemoryRecordManager();
  rows.LoadFromStream(Body, FRecordsToLoad);
  const int32_t size = GetRecordBufferSize();
  // The rows themselves must be there before any is read.
  CheckStreamBytesLeft(Body, int64_t(size) * FRecordsToLoad, 10201);
  const TZYRFieldDefs& fields = GetFieldDefs();
  std::vector<int32_t> blobFields;
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBLOBType(fields.GetItem(i)->GetBaseType())) blobFields.push_back(i);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  int32_t slot = -1;
  for (int32_t n = 0; n < FRecordsToLoad; ++n) {
    ReadStreamBuffer(record.data(), size, Body, 10201);
    std::vector<uint32_t> taken;
    try {
      for (int32_t i : blobFields) {
        if (IsBitSet(i, record.data())) continue;
        const TZYRFieldDef& f = *fields.GetItem(i);
        // Every writer puts a BLOB right behind its record (or the BLOB
        // before it); one that points elsewhere could make many rows read
        // the same bytes, each into a block of its own. Streams written
        // elsewhere than at the start of their stream by older versions
        // count from that stream's start.
        const int64_t at = int64_t(LoadLE64(record.data() + f.GetMemoryOffset()));
        const int64_t here = Body.Position();
        if (at != here - BLOBBase && at != here) Damaged(FTableName, "BLOB position");
        uint8_t d[zys::kBLOBDescriptorSize];
        ReadStreamBuffer(d, zys::kBLOBDescriptorSize, Body, 10203);
        const TZYRBLOBDataHeader header{LoadLE32s(d), int64_t(LoadLE64(d + 4))};
        const int64_t stored = int64_t(LoadLE64(d + 12));
        if (header.BlockCount < 0 || header.UncompressedSize < 0 || stored < 0 ||
            stored > Body.Size() - Body.Position())
          Damaged(FTableName, "BLOB descriptor");
        TZYRMemoryBlock block(blobdata::kHeaderSize + stored);
        StoreLE32(block.Data() + blobdata::kOffBlockCount, uint32_t(header.BlockCount));
        StoreLE64(block.Data() + blobdata::kOffTotalSize, uint64_t(header.UncompressedSize));
        ReadStreamBuffer(block.Data() + blobdata::kOffStreamData, stored, Body, 10204);
        const uint32_t handle = FBLOBDataBlocks.Adopt(std::move(block));
        taken.push_back(handle);
        std::memset(record.data() + f.GetMemoryOffset(), 0, kBLOBSlotSize);
        TZYRBLOBDataBlocks::SetHandle(record.data(), f, handle);
        SetBLOBDataMark(false, record.data(), f);
      }
      rows.AppendLoadedRecord(record.data(), slot);
    } catch (...) {
      // Blocks of a row not placed belong to nobody; the table's blocks go
      // with the failed load anyway, but a caller's retry should not see them.
      for (uint32_t handle : taken) FBLOBDataBlocks.Free(handle);
      throw;
    }
  }
  rows.FinishLoad();
}

}  // namespace kv::engine
