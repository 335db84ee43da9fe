// TKBXHugeFile: the archive's logical byte stream over a chain of part files
// F, F1, F2 ... (each led by a 280-byte part header), kept in memory, or
// appended to a host program at an embedded offset.
//
// Invariants: every part but the last holds exactly PartDataSize content
// bytes (part 0: PartDataSize - EmbeddedOffset); the chain is named only by
// the parts' NextPartName fields, and a name is followed only when it is the
// archive's own base name followed by decimal digits, never twice, and for at
// most kMaxPartCount parts; bytes before EmbeddedOffset belong to the host and
// are never read or written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/KBXAbstractFile.h"

namespace kv::archive {

class TKBXHugeFile {
 public:
  // PartSize -1: the largest file the volume allows. FindEmbedded: part 0 is
  // scanned for an archive appended to a host program (the restore program);
  // otherwise the part header must be at offset 0.
  TKBXHugeFile(std::string FileName, bool ReadOnly, bool Exclusive, bool InMemory, int64_t PartSize,
               bool FindEmbedded = false);
  ~TKBXHugeFile();
  TKBXHugeFile(const TKBXHugeFile&) = delete;
  TKBXHugeFile& operator=(const TKBXHugeFile&) = delete;

  bool Open(bool CreateNew, bool TolerateBrokenChain);
  // Opens an existing chain read-only although part headers are damaged (for
  // salvage): such a part is read all the same, its part size taken from the
  // next part's header or, for the last part, from its length, and the chain
  // goes on at the name parts are given (F1, F2 ...) when its name field is
  // lost. Notes receives a line per damaged part header.
  bool OpenForSalvage(std::string& Notes);
  void Close();
  void Flush();
  int32_t Read(void* Buffer, int32_t Count);
  void ReadBuffer(void* Buffer, int32_t Count);
  int32_t Write(const void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  int64_t Seek(int64_t Offset, int Origin);
  int64_t GetPosition() { return Seek(0, 1); }
  void SetPosition(int64_t Pos) { Seek(Pos, 0); }
  int64_t GetSize() const { return FSize; }
  void SetSize(int64_t NewSize);
  bool RenameFile(const std::string& NewName);
  bool DeleteFiles();
  void DeleteLastPartFile();
  // Writes a part header and the whole logical content to Stream (a
  // self-extracting program's tail); both positions are kept.
  void AppendToStream(TKBXAbstractFile& Stream);

  const std::string& FileName() const { return FFileName; }
  bool IsOpen() const { return FIsOpen; }
  bool InMemory() const { return FInMemory; }
  int64_t PartSize() const { return FPartSize; }
  int64_t PartDataSize() const { return FPartDataSize; }
  int64_t EmbeddedOffset() const { return FEmbeddedOffset; }
  int PartCount() const { return int(FParts.size()); }
  const std::string& PartFileName(int Index) const { return FParts[size_t(Index)]->FileName(); }

 private:
  struct PartHeader;
  bool InternalOpen(bool CreateNew, bool TolerateBrokenChain);
  bool OpenParts();
  // A salvage open's way past the damaged part header of the part at Path
  // (Length bytes long): the part size and the next part's name; false when
  // the part cannot be used.
  bool SalvagePart(const std::string& Path, int64_t Length, const PartHeader& Header,
                   const std::string& Base, std::string& Next);
  bool AddPart();
  std::unique_ptr<TKBXAbstractFile> NewPart(const std::string& Name, bool ReadOnly) const;
  int64_t FindEmbeddedArchive(TKBXAbstractFile& Part) const;
  bool IsEmbeddedArchiveAt(TKBXAbstractFile& Part, int64_t Position) const;
  // Maps a logical position to its part index and offset within that part's content.
  void MapPosition(int64_t Pos, int64_t& Part, int64_t& Offset) const;
  int64_t PhysicalPosition(int64_t Part, int64_t Offset) const;
  // Content bytes left in a part from an offset on.
  int64_t RoomAt(int64_t Part, int64_t Offset) const {
    return FPartDataSize - Offset - (Part == 0 ? FEmbeddedOffset : 0);
  }
  int64_t HeaderPosition(size_t Part) const { return Part == 0 ? FEmbeddedOffset : 0; }
  bool ReadChainHeader(size_t Index, const std::string& Path, PartHeader& Header, bool ForWrite);

  std::string FFileName;         // full path of part 0 (or of the host program)
  bool FReadOnly;                // passed to every part
  bool FExclusive;               // passed to every part
  bool FInMemory;                // parts are memory files
  bool FFindEmbedded;            // scan part 0 for an appended archive
  std::string* FSalvageNotes = nullptr;  // set during a salvage open: damaged headers are read past
  int64_t FPosition = 0;         // logical position
  int64_t FSize = 0;             // logical size
  int64_t FPartSize = 0;         // bytes of one full part, header included
  int64_t FPartDataSize = 0;     // content bytes of one full part
  int64_t FEmbeddedOffset = 0;   // position of part 0's header in its file
  bool FIsOpen = false;
  std::vector<std::unique_ptr<TKBXAbstractFile>> FParts;  // index = part number
};

// The largest file the file system holding FileName allows; 0 when unknown.
int64_t GetMaxFileSize(const std::string& FileName);

// True when Name is Base followed by one or more decimal digits: the only
// names a part chain may hold.
bool IsPartFileName(const std::string& Name, const std::string& Base);

}  // namespace kv::archive
