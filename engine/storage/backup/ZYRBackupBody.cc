/*
 * Turns a stream into a backup body and back again. Writer and reader both check their settings,
 * bind the callback to the engine stream and take one of three paths: a plain stream copy,
 * enciphered chunks without framing, or compressed frames. The chunked paths loop on a
 * TChunkProgress, which joins the callback's cancel flag with the end of the source. Packing
 * compresses before it enciphers, so unpacking deciphers before it decompresses. A chunked read
 * that throws has its output cut back, while a cancelled one returns false and keeps what it
 * wrote.
 */
#include "engine/storage/backup/ZYRBackupBody.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/backup/ZYRBackupBodyFormat.h"

namespace kv::engine {

namespace {

// Gives the engine stream of a copy the block size and, for the length of
// the call, the callback as its progress event (the callback data may not
// outlive the call, so the stream's own event is put back afterwards).
class TProgressBinding {
 public:
  TProgressBinding(TZYRStream& Stream, int32_t BlockSize, const TZYRBackupProgressCallback& Callback,
                   void* CallbackData)
      : FStream(Stream), FSaved(std::move(Stream.OnProgress)) {
    Stream.SetBlockSize(BlockSize);
    // A moved-from function object holds an unspecified value, so null is set explicitly. Without
    // a callback the stream then runs with no event for the length of the call.
    Stream.OnProgress = nullptr;
    if (Callback)
      Stream.OnProgress = [&Callback, CallbackData](TZYRStream& Sender, double Percent, bool& Abort) {
        // The two signatures order their arguments differently. The callback is captured by
        // reference, so this lambda must be gone before the caller's callback is, which the
        // destructor sees to.
        Callback(CallbackData, Sender, Abort, Percent);
      };
  }
  ~TProgressBinding() { FStream.OnProgress = std::move(FSaved); }
  TProgressBinding(const TProgressBinding&) = delete;
  TProgressBinding& operator=(const TProgressBinding&) = delete;

 private:
  TZYRStream& FStream;
  TZYRProgressEvent FSaved;  // the stream's event before the call
};

// Progress of a chunked copy, measured on the stream being read.
class TChunkProgress {
 public:
  TChunkProgress(const TZYRBackupProgressCallback& Callback, void* CallbackData, os::TStream& Read)
      : FCallback(Callback), FData(CallbackData), FRead(Read), FSize(Read.Size()) {}

  void Report(double Percent) {
    // FCancel goes out by reference and is looked at again by More() and Cancelled(), so a cancel
    // takes effect between chunks and never inside one.
    if (FCallback) FCallback(FData, FRead, FCancel, Percent);
  }
  void ReportPosition() {
    // The percentage is the absolute position in the source, not the share of this copy: with a
    // size of 400 and a start at 100, a first chunk of 100 bytes reports 50. The test on FSize
    // avoids a division by zero.
    Report(FSize > 0 ? static_cast<double>(FRead.Position()) * 100 / static_cast<double>(FSize) : 100);
  }
  bool Cancelled() const { return FCancel; }
  bool More() { return !FCancel && FRead.Position() < FSize; }
  int64_t Left() { return FSize - FRead.Position(); }
  int64_t SourceSize() const { return FSize; }

 private:
  const TZYRBackupProgressCallback& FCallback;
  void* FData;
  os::TStream& FRead;
  int64_t FSize;         // of the stream being read, taken once
  bool FCancel = false;  // set by the callback
};

// The upper bound also keeps stored sizes within int32: 64 MiB + 8 MiB + 1024 = 75498496, so the
// narrowing casts of packed sizes lose nothing.
bool ValidBlockSize(int32_t BlockSize) { return BlockSize >= 1 && BlockSize <= MaxBackupBlockSize; }

[[noreturn]] void RaiseBodySize(int64_t Size, int64_t Expected) {
  throw EZYRException::CreateFmt(ZYRErrBackupBodySize, "Invalid backup body size = %d. Should be = %d", Size,
                                 Expected);
}

// Position is where the frame's header starts in the source, so callers subtract the header they
// have already read.
[[noreturn]] void RaiseFrame(int64_t Position, int32_t Stored, int32_t Raw, int32_t BlockSize) {
  throw EZYRException::CreateFmt(ZYRErrBackupFrame,
                                 "Invalid backup chunk at position %d. StoredSize = %d, UncompSize = %d, BlockSize = %d",
                                 Position, Stored, Raw, BlockSize);
}

// Compresses (and enciphers) one chunk into Packed; an empty or oversized
// result is an error, never an empty frame.
void PackChunk(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, uint8_t Mode, int32_t BlockSize,
               const uint8_t* Chunk, int64_t Count, std::vector<uint8_t>& Packed) {
  // The limit is the one ReadFrames applies to a stored size, so a frame accepted here is not
  // refused there for its length. For a block size of 65536 it is 65536 + 8192 + 1024 = 74752.
  if (!CompressBuffer(Algorithm, Mode, Chunk, Count, Packed) ||
      static_cast<int64_t>(Packed.size()) > MaxBackupStoredSize(BlockSize))
    throw EZYRException::CreateFmt(ZYRErrBackupCompress,
                                   "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                                   Algorithm, Mode, Count, static_cast<int64_t>(Packed.size()));
  EncryptBuffer(CryptoInfo, Packed.data(), static_cast<int32_t>(Packed.size()));
}

// Reads the compressed frames of a body into Dest; returns the plain bytes.
int64_t ReadFrames(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, TZYRStream& Dest, os::TStream& Source,
                   int32_t BlockSize, int64_t ExpectedSize, TChunkProgress& Progress) {
  // Both buffers live across the frames, so their memory is reused instead of being allocated for
  // each chunk.
  std::vector<uint8_t> packed, plain;
  int64_t produced = 0;
  while (Progress.More()) {
    uint8_t header[BackupFrameHeaderSize];
    ReadStreamBuffer(header, BackupFrameHeaderSize, Source, ZYRErrBackupReadFrameHeader);
    const int32_t stored = LoadLE32s(header + BackupFrameStoredSizeOffset);
    const int32_t raw = LoadLE32s(header + BackupFrameRawSizeOffset);
    // The sizes are signed and come straight from the source; the lower bounds also refuse
    // negative values, which would turn into huge ones in the resize below.
    if (stored < 1 || stored > MaxBackupStoredSize(BlockSize) || raw < 1 || raw > BlockSize)
      RaiseFrame(Source.Position() - BackupFrameHeaderSize, stored, raw, BlockSize);
    CheckStreamBytesLeft(Source, stored, ZYRErrBackupReadFrameData);
    // Only the last chunk may be short: a short one inside the body means
    // frames were lost or altered.
    if (raw < BlockSize && stored != Progress.Left())
      RaiseFrame(Source.Position() - BackupFrameHeaderSize, stored, raw, BlockSize);
    // Tested before the chunk is decompressed, so Dest never receives more than ExpectedSize
    // bytes: with 2500 expected and 2000 produced, a raw size of 1000 stops here.
    if (ExpectedSize >= 0 && produced + raw > ExpectedSize) RaiseBodySize(produced + raw, ExpectedSize);
    packed.resize(static_cast<size_t>(stored));
    ReadStreamBuffer(packed.data(), stored, Source, ZYRErrBackupReadFrameData);
    DecryptBuffer(CryptoInfo, packed.data(), stored);
    int64_t outSize = raw;
    if (!DecompressBuffer(Algorithm, packed.data(), stored, outSize, plain))
      throw EZYRException::CreateFmt(ZYRErrBackupDecompress,
                                     "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d", Algorithm,
                                     stored, raw);
    if (outSize != raw)
      throw EZYRException::CreateFmt(ZYRErrBackupRawSize,
                                     "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", outSize, raw);
    WriteStreamBuffer(plain.data(), raw, Dest, ZYRErrBackupWriteDecompressed);
    produced += raw;
    Progress.ReportPosition();
  }
  return produced;
}

// Reads the enciphered chunks of a body without compression into Dest.
int64_t ReadEnciphered(const TZYRCryptoInfo& CryptoInfo, TZYRStream& Dest, os::TStream& Source, int32_t BlockSize,
                       TChunkProgress& Progress) {
  // A body shorter than a block gets a buffer of its own length, and the minimum of 1 avoids a
  // zero-sized block when nothing is left.
  TZYRMemoryBlock buffer(std::min<int64_t>(BlockSize, std::max<int64_t>(Progress.Left(), 1)));
  int64_t produced = 0;
  while (Progress.More()) {
    // Chunks must be cut exactly where the writer cut them, because each was enciphered on its own
    // and no length is stored. Both sides split 2500 bytes at a block size of 1000 into 1000, 1000
    // and 500.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockSize, Progress.Left()));
    ReadStreamBuffer(buffer.Data(), n, Source, ZYRErrBackupReadEnciphered);
    DecryptBuffer(CryptoInfo, buffer.Data(), n);
    WriteStreamBuffer(buffer.Data(), n, Dest, ZYRErrBackupWritePlain);
    produced += n;
    Progress.ReportPosition();
  }
  return produced;
}

// Cuts a destination back after a failed read; a second failure must not
// replace the one on its way.
void CutBack(TZYRStream& Dest, int64_t Start) noexcept {
  // An exception that left this noexcept function would end the process, hence the catch-all.
  try {
    Dest.SetSize(Start);
    Dest.SetPosition(Start);
  } catch (...) {
  }
}

}  // namespace

// Dest is written forward and not cut back here after an error or a cancel, so its content is a
// whole body only when this returns true.
bool WriteStreamCompressedEncrypted(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, uint8_t Mode,
                                    const TZYRBackupProgressCallback& Callback, void* CallbackData,
                                    os::TStream& Dest, TZYRStream& Source, int32_t BlockSize) {
  // A mode the compressor can never use would give empty chunks: refused
  // before anything is written.
  if (!ValidBlockSize(BlockSize) || Algorithm > caPPM || !IsValidCompressionMode(Algorithm, Mode))
    throw EZYRException::CreateFmt(ZYRErrBackupWriteSettings,
                                   "Error - invalid backup settings. BlockSize = %d, CompAlg = %d, CompMode = %d",
                                   BlockSize, Algorithm, Mode);
  // Bound after the settings check, so refused settings leave the stream's block size and event
  // untouched.
  TProgressBinding binding(Source, BlockSize, Callback, CallbackData);
  const bool encrypted = CryptoInfo.CryptoAlgorithm != craNone;
  if (Algorithm == caNone && !encrypted) {
    Source.SaveToStream(Dest);
    return !Source.Aborted();
  }

  TChunkProgress progress(Callback, CallbackData, Source);
  // A cancel already given at 0 percent keeps the loop from starting, and Dest receives nothing.
  progress.Report(0);
  TZYRMemoryBlock buffer(std::min<int64_t>(BlockSize, std::max<int64_t>(progress.Left(), 1)));
  std::vector<uint8_t> packed;
  while (progress.More()) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockSize, progress.Left()));
    ReadStreamBuffer(buffer.Data(), n, Source, ZYRErrBackupReadChunk);
    if (Algorithm != caNone) {
      PackChunk(CryptoInfo, Algorithm, Mode, BlockSize, buffer.Data(), n, packed);
      // The header can be filled only after packing, when the stored size is known. A chunk of
      // 1000 bytes packed into 300 gives the header bytes 2C 01 00 00 E8 03 00 00.
      uint8_t header[BackupFrameHeaderSize];
      StoreLE32(header + BackupFrameStoredSizeOffset, static_cast<uint32_t>(packed.size()));
      StoreLE32(header + BackupFrameRawSizeOffset, static_cast<uint32_t>(n));
      WriteStreamBuffer(header, BackupFrameHeaderSize, Dest, ZYRErrBackupWriteFrameHeader);
      WriteStreamBuffer(packed.data(), static_cast<int64_t>(packed.size()), Dest, ZYRErrBackupWriteFrameData);
    } else {
      EncryptBuffer(CryptoInfo, buffer.Data(), n);
      WriteStreamBuffer(buffer.Data(), n, Dest, ZYRErrBackupWriteEnciphered);
    }
    progress.ReportPosition();
  }
  // A cancel set in the report after the last chunk still counts, although the whole body has been
  // written by then.
  if (progress.Cancelled()) return false;
  // The flag is not looked at after this report, so a cancel given here changes nothing. An empty
  // source reports 0 and then 100.
  progress.Report(100);
  return true;
}

bool ReadStreamCompressedEncrypted(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, uint8_t /*Mode*/,
                                   const TZYRBackupProgressCallback& Callback, void* CallbackData,
                                   TZYRStream& Dest, os::TStream& Source, int32_t BlockSize,
                                   int64_t ExpectedSize) {
  if (!ValidBlockSize(BlockSize) || Algorithm > caPPM)
    throw EZYRException::CreateFmt(ZYRErrBackupReadSettings,
                                   "Error - invalid backup settings. BlockSize = %d, CompAlg = %d", BlockSize,
                                   Algorithm);
  TProgressBinding binding(Dest, BlockSize, Callback, CallbackData);
  const bool encrypted = CryptoInfo.CryptoAlgorithm != craNone;
  const int64_t start = Source.Position();
  const int64_t left = Source.Size() - start;
  // Without framing the body's length is the plain length: checked before
  // the destination is touched.
  if (Algorithm == caNone && ExpectedSize >= 0 && left != ExpectedSize) RaiseBodySize(left, ExpectedSize);
  if (Algorithm == caNone && !encrypted) {
    try {
      Dest.LoadFromStreamRange(Source, left, start);
    } catch (...) {
      CutBack(Dest, 0);  // the copy replaced the whole content
      throw;
    }
    return !Dest.Aborted();
  }

  // Chunks are written from the current position, so content before it survives a failure: output
  // begun at 4096 is cut back to a size of 4096, not to 0.
  const int64_t outputStart = Dest.Position();
  TChunkProgress progress(Callback, CallbackData, Source);
  try {
    progress.Report(0);
    const int64_t produced = Algorithm != caNone
                                 ? ReadFrames(CryptoInfo, Algorithm, Dest, Source, BlockSize, ExpectedSize, progress)
                                 : ReadEnciphered(CryptoInfo, Dest, Source, BlockSize, progress);
    // Must come before the size check: a cancelled read is normally short and would otherwise be
    // raised as a wrong body size and cut back.
    if (progress.Cancelled()) return false;
    // Finds a body that is too short at a chunk boundary: if 2500 bytes are expected and only two
    // full frames of 1000 remain, each frame is valid but produced is 2000.
    if (ExpectedSize >= 0 && produced != ExpectedSize) RaiseBodySize(produced, ExpectedSize);
  } catch (...) {
    CutBack(Dest, outputStart);
    throw;
  }
  progress.Report(100);
  return true;
}

}  // namespace kv::engine
