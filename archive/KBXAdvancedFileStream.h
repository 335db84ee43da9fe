// TKBXAdvancedFileStream: a stored file kept as independently compressed
// blocks (the "AACS" compressed user file) and read back transparently; a
// stored file without a valid "AACS" header is plain bytes.
//
// Layout: a 128-byte header, then blocks of a 16-byte block header and the
// compressed bytes; block i holds uncompressed bytes i x block size onward.
// Invariants: every block but the last holds exactly block size bytes; a
// block rewritten no larger stays in place, a larger one moves every later
// block up behind it. The block being written is kept uncompressed in memory
// and stored when the stream moves to another block, reads, resizes, flushes
// or closes, so a run of small writes costs one compression per block.
// Opening never changes the stored file. A stored file that begins with the
// "AACS" signature is compressed; one that does not hold together as a
// compressed file is damaged: reading it raises an error naming it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/KBXFormat.h"
#include "archive/KBXUserFileStream.h"

namespace kv::archive {

class TKBXCoders;
using TKBXStreamProgressEvent = std::function<void(double Percent)>;

class TKBXAdvancedFileStream : public TKBXStream {
 public:
  TKBXAdvancedFileStream(TParcelon* Archive, const std::string& FileName, uint16_t Mode,
                         const std::string& Password, const std::string& Question,
                         const std::string& Answer, uint8_t CompressionLevel);
  // Reads an open stored file (a handle the archive opened), named FileName in messages.
  TKBXAdvancedFileStream(std::unique_ptr<TKBXUserFileStream> User, const std::string& FileName);
  ~TKBXAdvancedFileStream() override;

  // Fewer bytes than Count only at the end: a stored file whose bytes cannot
  // be read there is an error naming it.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FPlain ? FUser->Size() : FSize; }
  // Stores the block held in memory.
  void Flush();
  // Stores it and writes every page the archive keeps for this stream.
  void WriteOut() {
    Flush();
    FUser->WriteOut();
  }

  void LoadBlock(int32_t Index, std::vector<uint8_t>& Data);
  void PrepareBufferForWriting(const uint8_t* Data, int32_t Length, TKBXBlockHeader& Header,
                               std::vector<uint8_t>& Compressed);
  void SaveToFile(const std::string& HostFileName);
  // Writes the whole content to an open host descriptor; a stored file that
  // ends before its stated size is an error naming it, never a short copy.
  void SaveToFd(int Fd, const std::string& HostName);
  // The whole content, each piece in order to Sink; the same checks as SaveToFd.
  using TSink = std::function<void(const uint8_t* Data, size_t Count)>;
  void SaveToSink(const TSink& Sink);
  void LoadFromFile(const std::string& HostFileName);

  bool Compressed() const { return !FPlain; }
  // Empty, or why the compressed file cannot be read.
  const std::string& Damage() const { return FDamaged; }
  // True when every block decodes (always for plain bytes); else Why says what failed.
  bool Decodes(std::string& Why);
  uint8_t Level() const { return FLevel; }
  int32_t BlockCount() const { return int32_t(FBlocks.size()); }
  const TKBXBlockHeader& BlockHeader(int32_t Index) const { return FBlocks.at(size_t(Index)).Header; }
  // The stored (compressed) bytes of block Index.
  void ReadPacked(int32_t Index, std::vector<uint8_t>& Packed);
  int32_t ChunkSize() const { return FChunkSize; }
  TKBXStreamProgressEvent OnProgress;
  bool SuppressProgress = false;

 private:
  struct Block {
    int64_t Pos;  // position of the block header in the stored file
    TKBXBlockHeader Header;
  };
  void LoadBlockTable();
  // Makes the (empty) stored file a compressed one of Level.
  void StartCompressed(uint8_t Level);
  void CheckReadable() const;
  void WriteHeader();
  void PlaceBlock(int32_t Index, const std::vector<uint8_t>& Data);
  // Puts block Index, compressed already into Packed with its header H.
  void PlacePacked(int32_t Index, TKBXBlockHeader& H, const std::vector<uint8_t>& Packed);
  // Decodes and checks block Index from its stored bytes (safe on a worker thread).
  void Unpack(int32_t Index, const std::vector<uint8_t>& Packed, std::vector<uint8_t>& Data,
              TKBXCoders& Coders) const;
  // LoadFromFile and SaveToFd with the blocks coded side by side on Threads threads.
  void LoadBlocksSideBySide(int Fd, const std::string& HostFileName, int64_t Total, int32_t Threads);
  void SaveBlocksSideBySide(const TSink& Sink, int32_t Threads);
  void SelectBlock(int32_t Index);
  // Read without the check of a short result (SaveToSink tries a chunk twice).
  int64_t ReadUpTo(void* Buffer, int64_t Count);
  std::string CannotRead(int64_t Position);
  void Report(double Percent);
  int64_t FirstBlockPos() const { return kCompressedHeaderSize + FExtension; }

  std::unique_ptr<TKBXUserFileStream> FUser;
  std::string FFileName;
  bool FPlain = true;          // no valid "AACS" header: plain bytes
  uint8_t FLevel = 0;
  int32_t FBlockSize = 0;
  int32_t FExtension = 0;      // bytes between the header and the first block
  uint8_t FHeader[kCompressedHeaderSize] = {};
  std::vector<Block> FBlocks;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  int32_t FChunkSize = 1 << 20;
  int32_t FCurBlock = -1;        // block held uncompressed in FCurData
  std::vector<uint8_t> FCurData;
  bool FCurDirty = false;
  int32_t FStatedBlocks = 0;     // block count the header states
  std::string FDamaged;          // why a compressed file cannot be read; empty when sound
};

}  // namespace kv::archive
