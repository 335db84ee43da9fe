/*
 * Maps byte positions of a stored file onto independently compressed blocks, or hands each call
 * straight to the underlying user stream when the content is plain. Opening parses the stored
 * bytes into a block table; reads and writes then work on one uncompressed block in memory, which
 * is compressed and placed back when another block is selected or a flush comes. Import and export
 * of whole files use the same path, or code rounds of blocks on worker threads while the stored
 * file itself is read and written in block order. Table, size and position describe one state, so
 * the block in memory has to be stored before code works on the stored bytes directly.
 */
#include "archive/KBXAdvancedFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/KBXChecksum.h"
#include "archive/KBXCoders.h"
#include "archive/KBXCompression.h"
#include "archive/KBXException.h"
#include "archive/KBXHostFile.h"
#include "archive/KBXSideBySide.h"
#include "archive/Parcelon.h"

namespace kv::archive {

namespace {
const std::string kWho = "TKBXAdvancedFileStream.";
}

TKBXAdvancedFileStream::TKBXAdvancedFileStream(TParcelon* Archive, const std::string& FileName,
                                               uint16_t Mode, const std::string& Password,
                                               const std::string& Question,
                                               const std::string& Answer, uint8_t CompressionLevel)
    : FFileName(FileName) {
  if (!Archive) throw EKBXException(kWho + "Create - Parcelon = nil.");
  FUser = std::make_unique<TKBXUserFileStream>(Archive, FileName, Mode, Password, Question, Answer);
  // Level 0 asks for the archive's own level. The result counts only in create mode and within 1
  // to the maximum; otherwise the stored content alone decides between plain and compressed.
  uint8_t level = CompressionLevel != 0 ? CompressionLevel : Archive->GetCompressionLevel();
  if (Mode == TParcelon::kModeCreate && level != 0 && level <= kMaxCompressionLevel) {
    StartCompressed(level);
    return;
  }
  LoadBlockTable();
  FPosition = 0;
  if (FPlain) FUser->Seek(0, 0);  // the header probe read ahead
}

// Writes a header that states no blocks, then reads it back through LoadBlockTable, so the level,
// block size and plain flag pass the same checks as on opening. Both callers use it for a file
// being created or still empty.
void TKBXAdvancedFileStream::StartCompressed(uint8_t Level) {
  std::memset(FHeader, 0, sizeof FHeader);
  std::memcpy(FHeader, kCompressedSignature.data(), 4);
  StoreLE32(FHeader + kChBlockSize, uint32_t(GetCompressionBlockSize(Level)));
  StoreLEFloat(FHeader + kChVersion, kCompressedVersion);
  FHeader[kChLevel] = Level;
  FUser->Seek(0, 0);
  if (FUser->Write(FHeader, kCompressedHeaderSize) != kCompressedHeaderSize)
    throw EKBXException(kWho +
                        "Create - error writing to data stream. May be data stream in read only mode.");
  // Nothing may remain behind the header: with no blocks in the table, LoadBlockTable allows no
  // bytes after it and would call the file damaged.
  FUser->SetSize(kCompressedHeaderSize);
  LoadBlockTable();
  FPosition = 0;
}

void TKBXAdvancedFileStream::CheckReadable() const {
  if (!FDamaged.empty()) throw EKBXException(FDamaged);
}

TKBXAdvancedFileStream::TKBXAdvancedFileStream(std::unique_ptr<TKBXUserFileStream> User,
                                               const std::string& FileName)
    : FUser(std::move(User)), FFileName(FileName) {
  LoadBlockTable();
  FPosition = 0;
  if (FPlain) FUser->Seek(0, 0);
}

TKBXAdvancedFileStream::~TKBXAdvancedFileStream() {
  // An exception must not leave a destructor, so a failed last store goes unreported here. A
  // caller that needs to know calls WriteOut first.
  try {
    Flush();
    FUser->WriteOut();
  } catch (...) {
  }
}

// Starts from the plain state and leaves it only when the signature is found. Returns before that
// point mean plain bytes; later ones mean a compressed file, sound or with FDamaged set. FPosition
// is not reset here.
void TKBXAdvancedFileStream::LoadBlockTable() {
  FBlocks.clear();
  FPlain = true;
  FDamaged.clear();
  FSize = 0;
  FCurBlock = -1;
  FCurData.clear();
  FCurDirty = false;
  FStatedBlocks = 0;
  const int64_t stored = FUser->Size();
  // Content shorter than the header is plain, whatever it begins with.
  if (stored < kCompressedHeaderSize) return;
  uint8_t h[kCompressedHeaderSize];
  FUser->Seek(0, 0);
  if (FUser->Read(h, kCompressedHeaderSize) != kCompressedHeaderSize) return;
  if (std::memcmp(h, kCompressedSignature.data(), 4) != 0) return;
  // Only the content tells a compressed file from a plain one. A file that
  // begins with the signature is compressed: if it does not hold together
  // as one, reading it is an error that names it, never other bytes.
  FPlain = false;
  auto damaged = [&](const std::string& Why) {
    FDamaged = "Stored file \"" + FFileName + "\" is damaged: " + Why;
  };
  const uint8_t level = h[kChLevel];
  const int32_t blockSize = LoadLE32s(h + kChBlockSize);
  const int32_t count = LoadLE32s(h + kChBlockCount);
  const int32_t ext = LoadLE32s(h + kChExtension);
  // The block size must be the one its level implies, since positions are turned into block
  // numbers by dividing by it. The extension is added in 64 bits, so a huge value cannot wrap
  // round and pass.
  if (level == 0 || level > kMaxCompressionLevel || blockSize != GetCompressionBlockSize(level) ||
      LoadLE32(h + 8) != 0 || count < 0 || ext < 0 || kCompressedHeaderSize + int64_t(ext) > stored) {
    FLevel = level;
    // Kept at 1 or more, so it remains a valid divisor even when the header gave 0 or less.
    FBlockSize = std::max(blockSize, 1);
    return damaged("its compressed-file header does not hold together");
  }
  std::memcpy(FHeader, h, sizeof FHeader);
  FLevel = level;
  FBlockSize = blockSize;
  FExtension = ext;
  FChunkSize = blockSize;
  FStatedBlocks = count;
  int64_t pos = FirstBlockPos();
  for (int32_t i = 0; i < count; ++i) {
    if (stored - pos < kBlockHeaderSize)  // the list ends early: a writer stopped
      return damaged(std::to_string(i) + " of " + std::to_string(count) + " blocks remain");
    uint8_t bh[kBlockHeaderSize];
    FUser->Seek(pos, 0);
    if (FUser->Read(bh, kBlockHeaderSize) != kBlockHeaderSize)
      return damaged("block " + std::to_string(i) + " cannot be read");
    Block b{pos, {LoadLE32s(bh), LoadLE32s(bh + 4), LoadLE32s(bh + 8), LoadLE32s(bh + 12)}};
    const auto& bh2 = b.Header;
    // NextHeader may lie behind the end of the block's data, leaving spare room, but not before
    // it, so the walk moves forward and blocks cannot overlap. A short block is accepted only as
    // the last one: with a block size of 1000, position 2500 is byte 500 of block 2 only if blocks
    // 0 and 1 hold 1000 bytes each.
    if (bh2.CompressedSize <= 0 || bh2.UncompressedSize <= 0 || bh2.UncompressedSize > blockSize ||
        pos + kBlockHeaderSize + bh2.CompressedSize > stored ||
        bh2.NextHeader < pos + kBlockHeaderSize + bh2.CompressedSize ||
        (!FBlocks.empty() && FBlocks.back().Header.UncompressedSize != blockSize))
      return damaged("the header of block " + std::to_string(i) + " of " + std::to_string(count) +
                     " does not hold together");
    // Blocks accepted before a later one fails stay in the table, so Size() of a damaged file
    // counts the bytes up to the failure.
    FBlocks.push_back(b);
    FSize += bh2.UncompressedSize;
    pos = bh2.NextHeader;
  }
  // Bytes after the last block are at most the room a smaller rewrite of it
  // left; more means the bytes are not this compressed file.
  const int64_t end = FBlocks.empty() ? FirstBlockPos()
                                      : FBlocks.back().Pos + kBlockHeaderSize +
                                            FBlocks.back().Header.CompressedSize;
  const int64_t room = FBlocks.empty() ? 0 : kBlockHeaderSize + 2 * int64_t(blockSize);
  // The table is complete at this point; only FDamaged is set, which is enough for CheckReadable
  // to refuse reads and writes.
  if (stored - end > room) damaged("bytes follow its last block");
}

// Only the block count changes; the other fields go back as FHeader holds them. For an appended
// block this runs after the block itself is written, so the count does not name a block that has
// not been put yet.
void TKBXAdvancedFileStream::WriteHeader() {
  StoreLE32(FHeader + kChBlockCount, uint32_t(FBlocks.size()));
  FUser->Seek(0, 0);
  if (FUser->Write(FHeader, kCompressedHeaderSize) != kCompressedHeaderSize)
    throw EKBXException(kWho + "Write - error writing to data stream. May be data stream in read only mode.");
  FStatedBlocks = int32_t(FBlocks.size());
}

// Moves the one position of FUser, so it must not run on several threads at once. An Index outside
// the table throws from at().
void TKBXAdvancedFileStream::ReadPacked(int32_t Index, std::vector<uint8_t>& Packed) {
  const Block& b = FBlocks.at(size_t(Index));
  Packed.resize(size_t(b.Header.CompressedSize));
  FUser->Seek(b.Pos + kBlockHeaderSize, 0);
  if (FUser->Read(Packed.data(), b.Header.CompressedSize) != b.Header.CompressedSize)
    throw EKBXException(kWho + "LoadBlock - decompression error.");
}

// Reads only the table and the level. Several workers may run it together as long as each has its
// own coders and output and nobody changes the table meanwhile.
void TKBXAdvancedFileStream::Unpack(int32_t Index, const std::vector<uint8_t>& Packed,
                                    std::vector<uint8_t>& Data, TKBXCoders& Coders) const {
  KBXUnpackBlock(Packed.data(), FBlocks.at(size_t(Index)).Header, FLevel, Data, Coders);
}

// Takes the block from the stored file, not from FCurData: changes still in memory show up only
// after Flush.
void TKBXAdvancedFileStream::LoadBlock(int32_t Index, std::vector<uint8_t>& Data) {
  std::vector<uint8_t> packed;
  ReadPacked(Index, packed);
  Unpack(Index, packed, Data, FUser->Archive().Coders());
}

// Tests the stored bytes, so unflushed changes are not covered. Only an EKBXException becomes an
// answer in Why; other exceptions pass to the caller.
bool TKBXAdvancedFileStream::Decodes(std::string& Why) {
  if (FPlain) return true;
  if (!FDamaged.empty()) {
    Why = FDamaged;
    return false;
  }
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < int32_t(FBlocks.size()); ++i) {
    try {
      LoadBlock(i, data);
    } catch (const EKBXException& e) {
      Why = "block " + std::to_string(i) + ": " + e.what();
      return false;
    }
  }
  return true;
}

// The checksum covers the uncompressed bytes. NextHeader stays unset, because only PlacePacked
// knows where the block will lie.
void TKBXAdvancedFileStream::PrepareBufferForWriting(const uint8_t* Data, int32_t Length,
                                                     TKBXBlockHeader& Header,
                                                     std::vector<uint8_t>& Compressed) {
  Header.UncompressedSize = Length;
  Header.Checksum = int32_t(CalcChecksum(Data, size_t(Length), csCRC16));
  if (!KBXCompressBuffer(Data, Length, Compressed, FLevel, Header, &FUser->Archive().Coders()))
    throw EKBXException(kWho + "PrepareBufferForWriting - compression error in PrepareBuffer.");
}

namespace {
// Header and data go out in one write, the four fields in the order in which LoadBlockTable reads
// them.
void PutBlock(TKBXUserFileStream& User, int64_t Pos, const TKBXBlockHeader& H,
              const uint8_t* Data) {
  std::vector<uint8_t> buf(size_t(kBlockHeaderSize + H.CompressedSize));
  StoreLE32(buf.data(), uint32_t(H.CompressedSize));
  StoreLE32(buf.data() + 4, uint32_t(H.UncompressedSize));
  StoreLE32(buf.data() + 8, uint32_t(H.Checksum));
  StoreLE32(buf.data() + 12, uint32_t(H.NextHeader));
  std::memcpy(buf.data() + kBlockHeaderSize, Data, size_t(H.CompressedSize));
  User.Seek(Pos, 0);
  if (User.Write(buf.data(), int32_t(buf.size())) != int32_t(buf.size()))
    throw EKBXException("TKBXAdvancedFileStream.Write - error writing to data stream. May be data stream in read only mode.");
}
}  // namespace

void TKBXAdvancedFileStream::PlaceBlock(int32_t Index, const std::vector<uint8_t>& Data) {
  TKBXBlockHeader h;
  std::vector<uint8_t> packed;
  PrepareBufferForWriting(Data.data(), int32_t(Data.size()), h, packed);
  PlacePacked(Index, h, packed);
}

// Either rewrites a block in its room, rewrites it larger and shifts the later ones, or appends
// when Index equals the block count. It fills in h.NextHeader, and a table entry changes only
// after its block has been written.
void TKBXAdvancedFileStream::PlacePacked(int32_t Index, TKBXBlockHeader& h,
                                         const std::vector<uint8_t>& packed) {
  const int32_t n = int32_t(FBlocks.size());
  if (Index < n) {
    Block& b = FBlocks[size_t(Index)];
    const bool last = Index == n - 1;
    // The room runs up to the next header: a block at 128 with NextHeader 1144 has 1144 - 128 - 16
    // = 1000 bytes. If 900 are put there, a middle block keeps 1144, so 1000 fit again later; the
    // last block gets 1044, and an append follows directly.
    if (h.CompressedSize <= b.Header.NextHeader - b.Pos - kBlockHeaderSize) {
      // Fits in its former room: rewritten in place, later blocks stay.
      h.NextHeader = last ? int32_t(b.Pos + kBlockHeaderSize + h.CompressedSize) : b.Header.NextHeader;
      PutBlock(*FUser, b.Pos, h, packed.data());
      b.Header = h;
    } else {
      // Grows: every later block moves up behind it, its bytes as stored.
      std::vector<std::vector<uint8_t>> later;
      // All later blocks are read before the first write, because the grown block overwrites the
      // start of the next one.
      for (int32_t k = Index + 1; k < n; ++k) {
        const Block& lb = FBlocks[size_t(k)];
        std::vector<uint8_t> raw(size_t(lb.Header.CompressedSize));
        FUser->Seek(lb.Pos + kBlockHeaderSize, 0);
        if (FUser->Read(raw.data(), lb.Header.CompressedSize) != lb.Header.CompressedSize)
          throw EKBXException(kWho + "LoadBlock - decompression error.");
        later.push_back(std::move(raw));
      }
      h.NextHeader = int32_t(b.Pos + kBlockHeaderSize + h.CompressedSize);
      PutBlock(*FUser, b.Pos, h, packed.data());
      b.Header = h;
      for (int32_t k = Index + 1; k < n; ++k) {
        Block& lb = FBlocks[size_t(k)];
        // Each moved block starts where the one before it now ends, so spare room among the moved
        // blocks disappears. The loop must run upward, as it uses the previous block's new
        // NextHeader.
        lb.Pos = FBlocks[size_t(k - 1)].Header.NextHeader;
        lb.Header.NextHeader = int32_t(lb.Pos + kBlockHeaderSize + lb.Header.CompressedSize);
        PutBlock(*FUser, lb.Pos, lb.Header, later[size_t(k - Index - 1)].data());
      }
    }
  } else {
    int64_t pos = n == 0 ? FirstBlockPos() : int64_t(FBlocks.back().Header.NextHeader);
    // NextHeader is a signed 32-bit field, so a block ending past 2147483647 could not state its
    // end.
    if (pos + kBlockHeaderSize + h.CompressedSize > INT32_MAX)
      throw EKBXException(kWho + "Write - the compressed file cannot grow beyond 2 GB.");
    h.NextHeader = int32_t(pos + kBlockHeaderSize + h.CompressedSize);
    PutBlock(*FUser, pos, h, packed.data());
    FBlocks.push_back(Block{pos, h});
  }
  WriteHeader();
}

void TKBXAdvancedFileStream::Flush() {
  if (FCurDirty) {
    // Cleared before the store, so a failure is raised once and the destructor's Flush does not
    // try the same block again.
    FCurDirty = false;
    PlaceBlock(FCurBlock, FCurData);
  }
}

void TKBXAdvancedFileStream::SelectBlock(int32_t Index) {
  if (FCurBlock == Index) return;
  Flush();
  // No block counts as held until loading succeeds; otherwise a failed decode would leave an empty
  // buffer that passes for the block.
  FCurBlock = -1;
  FCurData.clear();
  // An Index equal to the block count is a new block: it starts empty and enters the table when it
  // is flushed.
  if (Index < int32_t(FBlocks.size())) LoadBlock(Index, FCurData);
  FCurBlock = Index;
}

void TKBXAdvancedFileStream::Report(double Percent) {
  if (OnProgress && !SuppressProgress) OnProgress(Percent);
}

std::string TKBXAdvancedFileStream::CannotRead(int64_t Position) {
  return "Stored file \"" + FFileName + "\" cannot be read at position " + std::to_string(Position) +
         " of " + std::to_string(Size());
}

int64_t TKBXAdvancedFileStream::Read(void* Buffer, int64_t Count) {
  // Taken before reading, so the error can name the first position that gave no bytes.
  const int64_t from = Seek(0, 1);
  const int64_t got = ReadUpTo(Buffer, Count);
  // Fewer bytes than asked before the end means pages that could not be read.
  if (got < Count && from >= 0 && from + got < Size()) throw EKBXException(CannotRead(from + got));
  return got;
}

int64_t TKBXAdvancedFileStream::ReadUpTo(void* Buffer, int64_t Count) {
  if (FPlain) return FUser->Read(Buffer, Count);
  CheckReadable();
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  Report(0);
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && FPosition < FSize) {
    // With a block size of 1000, reading 700 bytes at 2500 takes 500 from offset 500 of block 2,
    // then 200 from the start of block 3.
    SelectBlock(int32_t(FPosition / FBlockSize));
    const int64_t off = FPosition % FBlockSize;
    const int64_t avail = int64_t(FCurData.size()) - off;
    // A block holding less than the table promised ends the loop with a short count, which Read
    // and SaveToSink turn into an error.
    if (avail <= 0) break;
    const int32_t take = int32_t(std::min<int64_t>({avail, Count - done, FSize - FPosition}));
    std::memcpy(out + done, FCurData.data() + off, size_t(take));
    done += take;
    FPosition += take;
    Report(double(done) / double(Count) * 100.0);
  }
  Report(100);
  return done;
}

int64_t TKBXAdvancedFileStream::Write(const void* Buffer, int64_t Count) {
  // Plain bytes that begin with the signature would read back as a
  // compressed file: such a file is stored compressed instead.
  if (FPlain && Count >= 4 && FUser->Size() == 0 && FUser->Seek(0, 1) == 0 &&
      std::memcmp(Buffer, kCompressedSignature.data(), 4) == 0)
    StartCompressed(zlibFastest);
  if (FPlain) return FUser->Write(Buffer, Count);
  CheckReadable();
  if (Count <= 0 || FPosition < 0) return 0;
  // Writing behind the end first fills the gap with zeros. SetSize calls Write again, but with the
  // position at the end, so this branch is not entered a second time.
  if (FPosition > FSize) {
    const int64_t at = FPosition;
    SetSize(at);
    FPosition = at;
    if (FSize != at) return 0;
  }
  Report(0);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    SelectBlock(int32_t(FPosition / FBlockSize));
    const int64_t off = FPosition % FBlockSize;
    const int32_t take = int32_t(std::min<int64_t>(FBlockSize - off, Count - done));
    // The buffer grows only as far as the bytes written, which keeps the last block short instead
    // of padding it to the block size.
    if (int64_t(FCurData.size()) < off + take) FCurData.resize(size_t(off + take), 0);
    std::memcpy(FCurData.data() + off, in + done, size_t(take));
    FCurDirty = true;
    done += take;
    FPosition += take;
    // FSize already counts bytes that exist only in FCurData; the table catches up at the next
    // Flush.
    FSize = std::max(FSize, FPosition);
    Report(double(done) / double(Count) * 100.0);
  }
  Report(100);
  return done;
}

// For compressed content a target before 0 becomes 0: with size 10, Offset -20 from the end gives
// 0. A position behind the end is allowed; reading there gives 0 bytes and writing fills the gap.
int64_t TKBXAdvancedFileStream::Seek(int64_t Offset, int Origin) {
  if (FPlain) return FUser->Seek(Offset, Origin);
  const int64_t base = Origin == 0 ? 0 : Origin == 1 ? FPosition : FSize;
  int64_t p;
  if (__builtin_add_overflow(base, Offset, &p)) p = Offset < 0 ? 0 : INT64_MAX;
  FPosition = std::max<int64_t>(p, 0);
  return FPosition;
}

void TKBXAdvancedFileStream::SetSize(int64_t NewSize) {
  if (FPlain) {
    FUser->SetSize(NewSize);
    return;
  }
  if (!FDamaged.empty()) {
    // A damaged file can only be emptied (to be written anew, as plain bytes).
    if (NewSize != 0) CheckReadable();
    FUser->SetSize(0);
    LoadBlockTable();
    return;
  }
  // The last block may exist only in memory. Without this store the table would not cover all of
  // FSize, and the cut below could index a missing entry.
  Flush();
  if (NewSize < 0 || NewSize == FSize) return;
  if (NewSize > FSize) {
    const int64_t keep = FPosition;
    const bool suppressed = SuppressProgress;
    SuppressProgress = true;
    std::vector<uint8_t> zeros(size_t(FBlockSize), 0);
    FPosition = FSize;
    // Zeros go through Write, which tops up a short last block first. From 1500 to 3200 with
    // blocks of 1000 it writes 1000 bytes, to 2500, then 700.
    while (FSize < NewSize) {
      int32_t n = int32_t(std::min<int64_t>(FBlockSize, NewSize - FSize));
      if (Write(zeros.data(), n) != n) break;
    }
    Flush();
    SuppressProgress = suppressed;
    FPosition = keep;
    if (FSize != NewSize)
      throw EKBXException(kWho + "SetSize - error extending file. NewSize = " +
                          std::to_string(NewSize) + ", extSize = " + std::to_string(NewSize - FSize));
    return;
  }
  // Shrinking 3200 to 2500 with blocks of 1000 gives b = 2 and r = 500: block 2 is decoded and
  // trimmed to 500 bytes, the file is cut at its header, and the trimmed block is appended again.
  // With r = 0 only the header needs rewriting.
  const int32_t b = int32_t(NewSize / FBlockSize);
  const int32_t r = int32_t(NewSize % FBlockSize);
  std::vector<uint8_t> tail;
  if (r > 0) {
    // Must come before the cut, which removes the stored bytes of this block.
    LoadBlock(b, tail);
    tail.resize(size_t(r));
  }
  const int64_t cut = FBlocks[size_t(b)].Pos;
  FBlocks.resize(size_t(b));
  // The held block may be one that is cut off or trimmed, so it is dropped; Flush has already
  // stored its changes.
  FCurBlock = -1;
  FCurData.clear();
  FUser->SetSize(cut);
  if (r > 0)
    PlaceBlock(b, tail);
  else
    WriteHeader();
  FSize = NewSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TKBXAdvancedFileStream::SaveToFd(int Fd, const std::string& HostName) {
  SaveToSink([&](const uint8_t* Data, size_t Count) { WriteAllToFd(Fd, Data, Count, HostName); });
}

void TKBXAdvancedFileStream::SaveToSink(const TSink& Sink) {
  // The side-by-side path reads stored blocks directly and would miss changes still in memory.
  Flush();
  if (!FPlain) CheckReadable();
  const int64_t size = Size();
  const int64_t keep = Seek(0, 1);
  const int32_t threads = FPlain ? 1 : FUser->Archive().ThreadCount();
  if (threads > 1 && FBlocks.size() > 1) {
    SaveBlocksSideBySide(Sink, threads);
    Seek(keep, 0);
    Report(100);
    return;
  }
  Seek(0, 0);
  // A small file needs no buffer of a whole block (zero-filled on every export).
  std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(size, 1, std::max(FChunkSize, 1))));
  const bool suppressed = SuppressProgress;
  // ReadUpTo reports percentages of its own chunk. They are muted, and the caller's setting
  // returns only around the report for the whole export.
  SuppressProgress = true;
  Report(0);
  int64_t copied = 0;
  while (copied < size) {
    const int32_t want = int32_t(std::min<int64_t>(int64_t(buf.size()), size - copied));
    int64_t got = ReadUpTo(buf.data(), want);
    if (got != want) {
      Seek(copied, 0);  // one more try of the same chunk
      got = ReadUpTo(buf.data(), want);
    }
    if (got != want) {
      SuppressProgress = suppressed;
      throw EKBXException(CannotRead(copied));
    }
    Sink(buf.data(), size_t(got));
    copied += got;
    SuppressProgress = suppressed;
    Report(double(copied) / double(size) * 100.0);
    SuppressProgress = true;
  }
  SuppressProgress = suppressed;
  Seek(keep, 0);
  Report(100);
}

void TKBXAdvancedFileStream::SaveToFile(const std::string& HostFileName) {
  THostFileWriter out(HostFileName);
  SaveToFd(out.Fd(), HostFileName);
  // Reached only when the whole content has been written; an error on the way skips it.
  out.Commit();
}

void TKBXAdvancedFileStream::LoadFromFile(const std::string& HostFileName) {
  // The host file opens before the stored file is touched.
  int fd = ::open(HostFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EKBXException("Cannot open file " + HostFileName);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  const int64_t keep = Seek(0, 1);
  // Emptying keeps a sound compressed file compressed at its level but turns a damaged one into
  // plain bytes, so FPlain may be consulted only after this.
  SetSize(0);
  Seek(0, 0);
  const bool suppressed = SuppressProgress;
  // Gives -1 for input without positions, such as a pipe. The import then uses a full chunk
  // buffer, reads until the end and reports no percentages in between.
  const int64_t total = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  const int32_t threads = FPlain ? 1 : FUser->Archive().ThreadCount();
  if (threads > 1 && total > FBlockSize) {
    LoadBlocksSideBySide(fd, HostFileName, total, threads);
    FUser->WriteOut();
    Seek(std::min(keep, Size()), 0);
    Report(100);
    return;
  }
  // The chunks reach the stored file whole or cut at other places: its bytes are the same.
  std::vector<uint8_t> buf(size_t(total > 0 ? std::min<int64_t>(total, std::max(FChunkSize, 1))
                                            : std::max(FChunkSize, 1)));
  Report(0);
  int64_t copied = 0;
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) throw EKBXException("Cannot read file " + HostFileName);
    if (got == 0) break;
    SuppressProgress = true;
    // The first chunk can switch an empty plain file to compressed inside Write; the following
    // chunks then go through blocks.
    int64_t wrote = Write(buf.data(), got);
    SuppressProgress = suppressed;
    if (wrote != got)
      throw EKBXException("Stored file \"" + FFileName + "\" cannot take the bytes of " + HostFileName);
    copied += got;
    if (total > 0) Report(double(copied) / double(total) * 100.0);
  }
  Flush();
  FUser->WriteOut();  // a failed write is this call's error
  Seek(std::min(keep, Size()), 0);
  Report(100);
}

// A round of up to Threads blocks at a time: read in order, coded side by
// side, put or written in order. Blocks are independent, so the bytes are
// those of the one-thread path.
void TKBXAdvancedFileStream::LoadBlocksSideBySide(int Fd, const std::string& HostFileName,
                                                  int64_t Total, int32_t Threads) {
  std::vector<TKBXCoders*> coders;
  // One set of coders per worker, since jobs of a round run at the same time.
  for (int32_t w = 0; w < Threads; ++w) coders.push_back(&FUser->Archive().WorkerCoders(w));
  std::vector<std::vector<uint8_t>> data(static_cast<size_t>(Threads)), packed(static_cast<size_t>(Threads));
  std::vector<TKBXBlockHeader> headers(static_cast<size_t>(Threads));
  int64_t copied = 0;
  Report(0);
  for (bool end = false; !end;) {
    int32_t count = 0;
    while (count < Threads && !end) {
      auto& d = data[size_t(count)];
      d.resize(size_t(FBlockSize));
      size_t held = 0;
      // read may return less than asked, so each block is filled up: only the last one may be
      // short.
      while (held < d.size()) {
        const ssize_t got = ::read(Fd, d.data() + held, d.size() - held);
        if (got < 0) throw EKBXException("Cannot read file " + HostFileName);
        if (got == 0) break;
        held += size_t(got);
      }
      d.resize(held);
      // With 4 threads, blocks of 1000 and a file of 5500 bytes, the second round holds one full
      // block and one of 500. At 5000 bytes it holds one block, and the empty read after it ends
      // the loop uncounted.
      if (held < size_t(FBlockSize)) end = true;
      if (held > 0) ++count;
    }
    RunSideBySide(count, Threads, [&](int32_t Job, int32_t Worker) {
      auto& d = data[size_t(Job)];
      TKBXBlockHeader& h = headers[size_t(Job)];
      // The slots are reused in each round, so no field of an earlier block may remain.
      h = TKBXBlockHeader();
      h.UncompressedSize = int32_t(d.size());
      h.Checksum = int32_t(CalcChecksum(d.data(), d.size(), csCRC16));
      if (!KBXCompressBuffer(d.data(), int32_t(d.size()), packed[size_t(Job)], FLevel, h,
                             coders[size_t(Worker)]))
        throw EKBXException(kWho + "PrepareBufferForWriting - compression error in PrepareBuffer.");
    });
    for (int32_t k = 0; k < count; ++k) {
      // Passing the current block count makes this an append, so blocks enter the table in the
      // order of the host file whichever worker finished first.
      PlacePacked(int32_t(FBlocks.size()), headers[size_t(k)], packed[size_t(k)]);
      FSize += headers[size_t(k)].UncompressedSize;
      copied += headers[size_t(k)].UncompressedSize;
    }
    // The host file may grow while it is read; the limit keeps the report at 100 or below.
    if (Total > 0) Report(double(std::min(copied, Total)) / double(Total) * 100.0);
  }
  FPosition = FSize;
}

void TKBXAdvancedFileStream::SaveBlocksSideBySide(const TSink& Sink, int32_t Threads) {
  std::vector<TKBXCoders*> coders;
  for (int32_t w = 0; w < Threads; ++w) coders.push_back(&FUser->Archive().WorkerCoders(w));
  std::vector<std::vector<uint8_t>> data(static_cast<size_t>(Threads)), packed(static_cast<size_t>(Threads));
  const int32_t n = int32_t(FBlocks.size());
  int64_t copied = 0;
  Report(0);
  for (int32_t first = 0; first < n; first += Threads) {
    const int32_t count = std::min(Threads, n - first);
    // Stored bytes are read one block after another because FUser has a single position; only the
    // decoding is shared out.
    for (int32_t k = 0; k < count; ++k) ReadPacked(first + k, packed[size_t(k)]);
    RunSideBySide(count, Threads, [&](int32_t Job, int32_t Worker) {
      Unpack(first + Job, packed[size_t(Job)], data[size_t(Job)], *coders[size_t(Worker)]);
    });
    for (int32_t k = 0; k < count; ++k) {
      Sink(data[size_t(k)].data(), data[size_t(k)].size());
      copied += int64_t(data[size_t(k)].size());
    }
    Report(double(copied) / double(std::max<int64_t>(FSize, 1)) * 100.0);
  }
  // The sink has already received the data by now, so the caller must treat its output as
  // incomplete when this throws.
  if (copied != FSize)
    throw EKBXException("Stored file \"" + FFileName + "\" cannot be read at position " +
                        std::to_string(copied) + " of " + std::to_string(FSize));
}

}  // namespace kv::archive
