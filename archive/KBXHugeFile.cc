/*
 * Presents a chain of part files as one continuous range of bytes, hiding the 280-byte header in
 * front of each part. Opening creates the first part or follows the next-part names stored in the
 * headers. Reads and writes then turn the logical position into a part and an offset, and work
 * through one part at a time. Writing past the last part adds a part, and shrinking removes parts
 * from the end. The part list, logical size, position and part size are shared by these steps, and
 * an archive embedded behind other bytes shifts positions in part 0 only.
 */
#include "archive/KBXHugeFile.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "archive/KBXDiskFile.h"
#include "archive/KBXException.h"
#include "archive/KBXFormat.h"
#include "archive/KBXMemoryFile.h"

namespace kv::archive {

// Raw image of a part header. It starts zeroed, so a header built by Make has zeros in its unused
// bytes, while one read from a file keeps its bytes except where SetNext writes.
struct TKBXHugeFile::PartHeader {
  std::array<uint8_t, kPartHeaderSize> bytes{};

  static PartHeader Make(int64_t partSize, const std::string& next) {
    PartHeader h;
    std::memcpy(h.bytes.data(), kPartSignature.data(), kPartSignature.size());
    StoreLE64(h.bytes.data() + kPartSizeOffset, partSize);
    h.SetNext(next);
    return h;
  }
  bool SignatureOk() const {
    return std::memcmp(bytes.data(), kPartSignature.data(), kPartSignature.size()) == 0;
  }
  int64_t PartSize() const { return LoadLE64s(bytes.data() + kPartSizeOffset); }
  std::string Next() const {
    const char* p = reinterpret_cast<const char*>(bytes.data() + kPartNextNameOffset);
    // The length is bounded by the field: a damaged name without a NUL gives 261 characters
    // instead of running on past the header.
    return std::string(p, strnlen(p, kPartNextNameSize));
  }
  // Writes the name and its NUL; the bytes after the NUL stay as they were.
  void SetNext(const std::string& next) {
    // A name longer than 260 bytes is cut so that its NUL still fits, at the latest at byte 16 +
    // 260 = 276 of the 280.
    size_t n = std::min(next.size(), size_t(kPartNextNameSize - 1));
    std::memcpy(bytes.data() + kPartNextNameOffset, next.data(), n);
    bytes[kPartNextNameOffset + n] = 0;
  }
};

namespace {

// Keeps the slash, so folder + name gives a path again; a bare name has an empty folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link counts as there even when it leads nowhere: a part is never created
// through one, which would put it wherever the link points.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// True for the base name followed by one or more digits. With base "a.kbx", "a.kbx12" passes,
// while "a.kbx" and "a.kbx1b" do not. As the base holds no slash, a name that passes stays in the
// archive's own folder.
bool IsPartFileName(const std::string& Name, const std::string& Base) {
  if (Name.size() <= Base.size() || Name.compare(0, Base.size(), Base) != 0) return false;
  return std::all_of(Name.begin() + Base.size(), Name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

TKBXHugeFile::TKBXHugeFile(std::string FileName, bool ReadOnly, bool Exclusive, bool InMemory,
                           int64_t PartSize, bool FindEmbedded)
    : FFileName(std::move(FileName)),
      FReadOnly(ReadOnly),
      FExclusive(Exclusive),
      FInMemory(InMemory),
      FFindEmbedded(FindEmbedded) {
  // -1 asks for the largest file the file system takes; when that is unknown, the largest signed
  // 32-bit value is used.
  if (PartSize == -1) {
    PartSize = GetMaxFileSize(FFileName);
    if (PartSize <= 0) PartSize = 2147483647;
  }
  FPartSize = PartSize;
  FPartDataSize = PartSize - kPartHeaderSize;
  // 380 - 280 leaves exactly 100 and passes, 379 is refused. The check also keeps the divisor in
  // MapPosition above zero.
  if (FPartDataSize < kMinPartDataSize)
    throw EKBXException("File part size is too small. Minimal part size is " +
                        std::to_string(kMinPartSize));
}

TKBXHugeFile::~TKBXHugeFile() {
  // Close keeps in-memory parts for a later reopen, so the flag is cleared first to have them
  // closed and dropped here too.
  FInMemory = false;
  Close();
}

// Only constructs the part; the caller has to open it and check the result.
std::unique_ptr<TKBXAbstractFile> TKBXHugeFile::NewPart(const std::string& Name,
                                                        bool ReadOnly) const {
  if (FInMemory) return std::make_unique<TKBXMemoryFile>(Name, ReadOnly, FExclusive);
  return std::make_unique<TKBXDiskFile>(Name, ReadOnly, FExclusive);
}

bool TKBXHugeFile::Open(bool CreateNew, bool TolerateBrokenChain) {
  return InternalOpen(CreateNew, TolerateBrokenChain);
}

bool TKBXHugeFile::InternalOpen(bool CreateNew, bool TolerateBrokenChain) {
  if (FIsOpen) throw EKBXException("TKBXHugeFile.InternalOpen - File is already open.");
  bool result;
  // Memory parts outlive Close, together with FSize, so reopening them needs no reading. Creating
  // anew over such parts is refused below until DeleteFiles has dropped them.
  if (FInMemory && !FParts.empty() && !CreateNew) {
    result = true;
  } else {
    if (!FParts.empty()) throw EKBXException("TKBXHugeFile.InternalOpen - File was not closed.");
    if (CreateNew) {
      FEmbeddedOffset = 0;
      // Removes an older chain of the same name. Its result is not used, because false is also the
      // answer when there was nothing to delete.
      DeleteFiles();
      result = AddPart();
      FSize = 0;
    } else {
      // With tolerance, the parts collected before the break stay usable; without a single part
      // the open fails either way.
      bool ok = OpenParts() || TolerateBrokenChain;
      result = ok && !FParts.empty();
      if (result) {
        // Each part counts with at most a full part's content.
        FSize = 0;
        for (size_t k = 0; k < FParts.size(); ++k) {
          // With a part size of 1000 and an archive embedded at byte 100, part 0 has room for 720
          // - 100 = 620 content bytes and a later part for 720.
          int64_t room = FPartDataSize - (k == 0 ? FEmbeddedOffset : 0);
          int64_t have = FParts[k]->GetSize() - kPartHeaderSize - HeaderPosition(k);
          FSize += std::max<int64_t>(0, std::min(have, room));
        }
      } else {
        FParts.clear();
      }
    }
  }
  FPosition = 0;
  FIsOpen = result;
  return result;
}

// Follows the chain from the main file and appends parts to FParts as they are accepted. True
// means a part without a successor was reached. On false the parts found so far stay in FParts,
// and InternalOpen decides whether to keep them.
bool TKBXHugeFile::OpenParts() {
  const std::string folder = FolderOf(FFileName);
  const std::string base = NameOf(FFileName);
  std::set<std::string> seen;
  std::string name = base;
  for (;;) {
    const std::string path = folder + name;
    seen.insert(name);
    std::unique_ptr<TKBXAbstractFile> part;
    if (FInMemory) {
      TKBXDiskFile disk(path, true, FExclusive);
      if (disk.Open(false)) {
        // The memory copy is opened writable because CopyFrom must fill it; the caller's read-only
        // setting is applied after that.
        part = NewPart(path, false);
        if (part->Open(true)) {
          part->CopyFrom(disk, 0);
          part->SetPosition(0);
          part->SetReadOnly(FReadOnly);
        } else {
          part.reset();
        }
      }
    } else {
      part = NewPart(path, FReadOnly);
      if (!part->Open(false)) part.reset();
    }
    if (!part) return false;
    const bool first = FParts.empty();
    // Found before the header is read, since it decides where the header of part 0 starts. A
    // result of 0 serves both a plain archive and a search without a hit.
    if (first) FEmbeddedOffset = FFindEmbedded ? FindEmbeddedArchive(*part) : 0;
    int64_t start = first ? FEmbeddedOffset : 0;
    part->SetPosition(start);
    PartHeader header;
    int32_t got = part->Read(header.bytes.data(), kPartHeaderSize);
    if (got < kPartHeaderSize) return false;
    // A full part ends at PartSize, part 0 counted from the start of its file.
    const int64_t length = part->GetSize();
    std::string next = header.Next();
    // The part size comes from the file: a value that leaves no room for content,
    // or none after the host's bytes, is damage.
    const bool sizeSound = header.PartSize() >= kMinPartSize &&
                           header.PartSize() - kPartHeaderSize >= FEmbeddedOffset;
    // A later part needs just the signature, because the part size of the whole chain is taken
    // from part 0.
    const bool headerSound = header.SignatureOk() && (!first || sizeSound);
    // A part with a successor is full: part 0 stating more than its length
    // has a damaged size or lost its end, which its successor's header tells.
    if (FSalvageNotes != nullptr &&
        (!headerSound || (first && header.PartSize() < length) ||
         (first && !next.empty() && header.PartSize() > length) ||
         (!next.empty() && (!IsPartFileName(next, base) || seen.count(next) != 0)))) {
      // May replace next, and for part 0 sets the part size itself, so the damaged header's size
      // must not be copied afterwards as in the other branch.
      if (!SalvagePart(path, length, header, base, next)) return false;
    } else {
      if (!headerSound) return false;
      if (first) {
        FPartSize = header.PartSize();
        FPartDataSize = FPartSize - kPartHeaderSize;
      }
    }
    part->SetPosition(start + kPartHeaderSize);
    FParts.push_back(std::move(part));
    // A part with a successor must be full, otherwise later positions would map to the wrong
    // bytes: with a part size of 1000, a 900-byte part that names a successor breaks the chain. It
    // has already been added, so a tolerant open can still read it.
    if (length < FPartSize && !next.empty()) return false;
    if (next.empty()) return true;
    // Only this archive's own part names are followed, each once, and not without end.
    if (!IsPartFileName(next, base) || seen.count(next) != 0 ||
        FParts.size() >= size_t(kMaxPartCount))
      return false;
    name = next;
  }
}

// Opens a damaged chain by switching OpenParts to repair mode for this one call. The pointer to
// the caller's Notes is cleared on both ways out, because it must not outlive the call.
bool TKBXHugeFile::OpenForSalvage(std::string& Notes) {
  FSalvageNotes = &Notes;
  bool ok = false;
  try {
    ok = InternalOpen(false, true);
  } catch (...) {
    FSalvageNotes = nullptr;
    throw;
  }
  FSalvageNotes = nullptr;
  return ok;
}

// Works out the next part and, for part 0, the part size from file lengths and neighbouring
// headers. Nothing is written to the files; the findings go to Next, the part size fields and the
// notes. If part 0 is 1000 bytes long with a ruined header, and the file named with suffix 1 has a
// sound header stating 1000, that file becomes the successor and 1000 the part size. Memory parts
// and embedded archives are not handled.
bool TKBXHugeFile::SalvagePart(const std::string& Path, int64_t Length, const PartHeader& Header,
                               const std::string& Base, std::string& Next) {
  if (FInMemory || FEmbeddedOffset != 0) return false;
  const bool first = FParts.empty();
  // The part size when something still states it: part 0's own field when it
  // is sound, else the size part 0 gave the chain.
  int64_t partSize = first ? 0 : FPartSize;
  // A part cannot be longer than the part size: for a length of 1000, a stated 5000 remains
  // possible but a stated 600 is ignored.
  if (first && Header.SignatureOk() && Header.PartSize() >= std::max<int64_t>(Length, kMinPartSize))
    partSize = Header.PartSize();
  // The next part: the name field when it still names a part of this chain,
  // else the name the next part is given when it is made. A part with a
  // successor is full: its length is the size every part states, and a
  // successor whose own header is damaged too is taken on that alone.
  std::vector<std::string> candidates;
  if (IsPartFileName(Header.Next(), Base)) candidates.push_back(Header.Next());
  // The current part is not in FParts yet, so part 0 looks for suffix 1 and part 1 for suffix 2,
  // matching the first number AddPart tries.
  candidates.push_back(Base + std::to_string(FParts.size() + 1));
  Next.clear();
  for (const auto& name : candidates) {
    // A part already in the chain (or this one) is never its successor.
    const std::string path = FolderOf(Path) + name;
    if (path == Path || std::any_of(FParts.begin(), FParts.end(),
                                    [&](const auto& p) { return p->FileName() == path; }))
      continue;
    TKBXDiskFile part(path, true, FExclusive);
    PartHeader h;
    if (!part.Open(false)) continue;
    part.SetPosition(0);
    const bool sound = part.Read(h.bytes.data(), kPartHeaderSize) == kPartHeaderSize && h.SignatureOk();
    // A sound successor stating this part's length outweighs part 0's own
    // field; a later part must be full by the size the chain has.
    if (sound ? h.PartSize() == Length && (first || partSize == Length) : partSize == Length) {
      Next = name;
      break;
    }
  }
  if (first) {
    // A last part may be shorter than the part size, so the largest of the known values is taken.
    // This keeps its whole length readable, and the minimum of 380 keeps the content size
    // positive.
    FPartSize = !Next.empty() ? Length : std::max<int64_t>({Length, partSize, kMinPartSize});
    FPartDataSize = FPartSize - kPartHeaderSize;
  }
  *FSalvageNotes += "The part header of \"" + NameOf(Path) + "\" is damaged: " +
                    (Next.empty() ? std::string("it is read as the last part")
                                  : "the chain goes on at \"" + Next + "\"") +
                    ". \r\n";
  return true;
}

// Accepts a position only if the part signature stands there and the archive signature follows 280
// bytes later, so 288 bytes must be left. The read position is restored because the calling scan
// continues from it.
bool TKBXHugeFile::IsEmbeddedArchiveAt(TKBXAbstractFile& Part, int64_t Position) const {
  int64_t keep = Part.GetPosition();
  bool ok = false;
  if (Part.GetSize() - Position >= kPartHeaderSize + int64_t(kArchiveSignature.size())) {
    uint8_t buf[kPartHeaderSize + 8];
    Part.SetPosition(Position);
    if (Part.Read(buf, sizeof buf) == int32_t(sizeof buf))
      ok = std::memcmp(buf, kPartSignature.data(), 8) == 0 &&
           std::memcmp(buf + kPartHeaderSize, kArchiveSignature.data(), 8) == 0;
  }
  Part.SetPosition(keep);
  return ok;
}

// Returns the position of the first confirmed archive, or 0 when none is found, and leaves the
// part at position 0 in both cases.
int64_t TKBXHugeFile::FindEmbeddedArchive(TKBXAbstractFile& Part) const {
  constexpr int32_t kChunk = 65535;
  constexpr int kCarry = 3;  // "AAMV" split by a chunk border is still found
  std::vector<uint8_t> buf(kChunk + kCarry);
  int64_t found = 0;
  int64_t bufStart = 0;  // file position of buf[0]
  int32_t held = 0;      // bytes carried over from the previous chunk
  Part.SetPosition(0);
  for (;;) {
    int32_t got = Part.Read(buf.data() + held, kChunk);
    if (got <= 0) break;
    int32_t len = held + got;
    for (int32_t i = 0; i + 4 <= len; ++i) {
      // The search stops three bytes before the end, so a hit always has four bytes to compare:
      // with 10 bytes held, the last start tried is 6, covering bytes 6 to 9.
      const uint8_t* hit =
          static_cast<const uint8_t*>(memchr(buf.data() + i, 'A', size_t(len - i - 3)));
      if (hit == nullptr) break;
      i = int32_t(hit - buf.data());
      if (std::memcmp(hit, "AAMV", 4) == 0 && IsEmbeddedArchiveAt(Part, bufStart + i)) {
        found = bufStart + i;
        Part.SetPosition(0);
        return found;
      }
    }
    // The last three bytes move to the front and the next chunk is read in behind them. After a
    // full first chunk, bufStart is 65535 - 3 = 65532, so buf[0] is file byte 65532 and the next
    // read lands at buf[3], file byte 65535.
    int32_t carry = std::min(len, kCarry);
    std::memmove(buf.data(), buf.data() + len - carry, size_t(carry));
    bufStart += len - carry;
    held = carry;
  }
  Part.SetPosition(0);
  return found;
}

// Creates the next part and then links the previous one to it, so a part that cannot be opened
// leaves the chain as it was.
bool TKBXHugeFile::AddPart() {
  std::string name = FFileName;
  if (!FParts.empty()) {
    // The number starts at the part count and skips names in use. If suffix 1 is taken, the new
    // part gets suffix 2, and readers still find it because they go by the name in the previous
    // header.
    for (size_t i = FParts.size();; ++i) {
      name = FFileName + std::to_string(i);
      if (!PathExists(name)) break;
    }
  }
  auto part = NewPart(name, FReadOnly);
  if (!part->Open(true)) return false;
  const size_t k = FParts.size();
  PartHeader header = PartHeader::Make(FPartSize, std::string());
  part->SetPosition(HeaderPosition(k));
  part->WriteBuffer(header.bytes.data(), kPartHeaderSize);
  FParts.push_back(std::move(part));
  if (k >= 1) {
    TKBXAbstractFile& prev = *FParts[k - 1];
    int64_t keep = prev.GetPosition();
    // The same header serves the previous part, as signature and part size are equal along the
    // chain and only the name differs.
    header.SetNext(NameOf(name));
    prev.SetPosition(HeaderPosition(k - 1));
    prev.WriteBuffer(header.bytes.data(), kPartHeaderSize);
    prev.SetPosition(keep);
  }
  return true;
}

// Removes the last part and rewrites the header of the one before it with an empty name, which
// marks it as the new end. Part 0 is never removed this way.
void TKBXHugeFile::DeleteLastPartFile() {
  if (FParts.size() <= 1)
    throw EKBXException("TKBXHugeFile.DeleteLastPartFile - No parts to delete.");
  // Copied now, because pop_back destroys the part that holds the name.
  std::string name = FParts.back()->FileName();
  FParts.back()->Close();
  FParts.pop_back();
  if (!FInMemory) ::unlink(name.c_str());
  TKBXAbstractFile& last = *FParts.back();
  int64_t keep = last.GetPosition();
  PartHeader header = PartHeader::Make(FPartSize, std::string());
  last.SetPosition(HeaderPosition(FParts.size() - 1));
  last.WriteBuffer(header.bytes.data(), kPartHeaderSize);
  last.SetPosition(keep);
}

// Disk parts are closed and forgotten. Memory parts are the only copy of their content, so they
// and FSize stay for the next open.
void TKBXHugeFile::Close() {
  if (!FInMemory) {
    for (auto& part : FParts) part->Close();
    FParts.clear();
    FSize = 0;
  }
  FPosition = 0;
  FIsOpen = false;
}

void TKBXHugeFile::Flush() {
  for (auto& part : FParts) part->Flush();
}

// Turns a logical position into a part number and a content offset within that part. With a part
// size of 1000 (720 content bytes) and an embedded offset of 100, position 619 becomes 719, which
// is part 0, offset 719 - 100 = 619. Position 620 becomes 720, which is part 1, offset 0.
void TKBXHugeFile::MapPosition(int64_t Pos, int64_t& Part, int64_t& Offset) const {
  int64_t p = Pos + FEmbeddedOffset;
  Part = p / FPartDataSize;
  Offset = p - Part * FPartDataSize;
  if (Part == 0) Offset -= FEmbeddedOffset;
}

// Adds the header, and in part 0 the embedded offset, to a content offset. In the example of
// MapPosition, offset 619 of part 0 is file byte 999, the last of a full part, and offset 0 of
// part 1 is byte 280.
int64_t TKBXHugeFile::PhysicalPosition(int64_t Part, int64_t Offset) const {
  return Offset + kPartHeaderSize + (Part == 0 ? FEmbeddedOffset : 0);
}

int64_t TKBXHugeFile::Seek(int64_t Offset, int Origin) {
  int64_t target;
  if (Origin == 0) {
    if (Offset < 0) throw EKBXException("TKBXHugeFile.Seek - Offset < 0 from file beginning.");
    target = Offset;
  } else {
    // An origin other than 0 or 1 counts from the logical end.
    int64_t base = Origin == 1 ? FPosition : FSize;
    // A position before the beginning is refused in every origin.
    if (__builtin_add_overflow(base, Offset, &target) || target < 0)
      throw EKBXException("TKBXHugeFile.Seek - Offset < 0 from file beginning.");
  }
  // Positions are kept below the point where part arithmetic could overflow.
  if (target > INT64_MAX / 2)
    throw EKBXException("TKBXHugeFile.Seek - Offset < 0 from file beginning.");
  // A position past the end is accepted: Read then throws, while Write first grows the file up to
  // it.
  FPosition = target;
  return FPosition;
}

// Reads across part borders, taking bytes from one part per turn. It returns fewer bytes than
// asked at the logical end or when a part delivers less; exactly at the end it returns 0.
int32_t TKBXHugeFile::Read(void* Buffer, int32_t Count) {
  if (FPosition > FSize) throw EKBXException("TKBXHugeFile.Read - Stream read error.");
  int32_t done = 0;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    int64_t k, o;
    MapPosition(FPosition, k, o);
    if (k >= int64_t(FParts.size())) break;
    int64_t room = RoomAt(k, o);
    // Never past the logical end: bytes a part holds beyond it are not content.
    int32_t n = int32_t(std::min<int64_t>({room, Count - done, FSize - FPosition}));
    if (n <= 0) break;
    TKBXAbstractFile& part = *FParts[size_t(k)];
    part.SetPosition(PhysicalPosition(k, o));
    int32_t r = part.Read(out + done, n);
    // The position moves by what was really read, so it stays correct after a short read.
    if (r > 0) {
      FPosition += r;
      done += r;
    }
    if (r < n) break;
  }
  return done;
}

// Reads the full count or throws. The position may already have moved over the bytes that were
// read before the failure.
void TKBXHugeFile::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count)
    throw EKBXException("TKBXHugeFile.ReadBuffer - Stream read error");
}

int32_t TKBXHugeFile::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (FPosition > FSize) {
    // The target is kept aside because both SetPosition and SetSize change FPosition. Growing
    // first makes sure the parts before the target exist and are full.
    int64_t p = FPosition;
    SetPosition(0);
    SetSize(p);
    SetPosition(p);
    if (FPosition != p) return 0;
  }
  int32_t done = 0;
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    int64_t k, o;
    MapPosition(FPosition, k, o);
    // Reaching a part border makes MapPosition name a part that does not exist yet. If it cannot
    // be added, the count written so far is returned.
    while (k >= int64_t(FParts.size())) {
      if (!AddPart()) return done;
    }
    int32_t n = int32_t(std::min<int64_t>(RoomAt(k, o), Count - done));
    TKBXAbstractFile& part = *FParts[size_t(k)];
    part.SetPosition(PhysicalPosition(k, o));
    int32_t w = part.Write(in + done, n);
    if (w > 0) {
      FPosition += w;
      done += w;
      // Overwriting inside the content leaves the size alone; it grows only when the write passes
      // the old end.
      FSize = std::max(FSize, FPosition);
    }
    if (w < n) break;
  }
  return done;
}

// Writes the full count or throws; bytes written before the failure stay in the file.
void TKBXHugeFile::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count)
    throw EKBXException("TKBXHugeFile.WriteBuffer - Stream write error");
}

// Grows or shrinks the chain to NewSize and leaves the position at the new end. At least one part
// must be present.
void TKBXHugeFile::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > INT64_MAX / 2 || FParts.empty())
    throw EKBXException("TKBXHugeFile.SetSize - invalid size.");
  int64_t k, o;
  MapPosition(NewSize, k, o);
  if (NewSize > FSize) {
    while (int64_t(FParts.size()) - 1 < k) {
      // The current last part is filled up before a successor is added, since only the last part
      // may be short.
      FParts.back()->SetSize(FPartSize);
      if (!AddPart()) throw EKBXException("TKBXHugeFile.SetSize - cannot add part file.");
    }
  } else if (NewSize < FSize) {
    while (int64_t(FParts.size()) - 1 > k) DeleteLastPartFile();
  }
  // Sets the length of the part holding the new end. With 720 content bytes per part, a size of
  // 1000 ends in part 1 at offset 280, a file length of 560; a size of 720 leaves part 1 with its
  // header alone.
  if (NewSize != FSize) FParts[size_t(k)]->SetSize(PhysicalPosition(k, o));
  FSize = NewSize;
  FPosition = NewSize;
}

bool TKBXHugeFile::ReadChainHeader(size_t Index, const std::string& Path, PartHeader& Header,
                                   bool ForWrite) {
  // An open part is read through its own object; others through a short-lived one.
  TKBXAbstractFile* part = nullptr;
  std::unique_ptr<TKBXDiskFile> temp;
  if (Index < FParts.size() && (FInMemory || FIsOpen)) {
    part = FParts[Index].get();
  } else if (!FInMemory) {
    // A caller that will change the header needs a file that can be opened for writing, even if
    // the archive itself is read-only.
    temp = std::make_unique<TKBXDiskFile>(Path, ForWrite ? false : FReadOnly, FExclusive);
    if (!temp->Open(false)) return false;
    part = temp.get();
  } else {
    return false;
  }
  // The part may be open and in use, so its position is put back after the header is read.
  int64_t keep = part->GetPosition();
  part->SetPosition(HeaderPosition(Index));
  bool ok = part->Read(Header.bytes.data(), kPartHeaderSize) == kPartHeaderSize;
  part->SetPosition(keep);
  return ok;
}

// Renames the main file, then goes along the chain renaming each next part and storing its new
// name in the header before it. The folder stays that of the current file; a folder in NewName is
// ignored. When a later step fails, false is returned and parts already renamed keep their new
// names.
bool TKBXHugeFile::RenameFile(const std::string& NewName) {
  const std::string folder = FolderOf(FFileName);
  const std::string oldBase = NameOf(FFileName);
  const std::string newBase = NameOf(NewName);
  if (newBase.empty()) return false;
  if (FInMemory) {
    if (FParts.empty()) throw EKBXException("TKBXHugeFile.RenameFile - No memory files exist.");
    FParts[0]->SetFileName(folder + newBase);
  } else {
    if (std::rename(FFileName.c_str(), (folder + newBase).c_str()) != 0) return false;
    if (!FParts.empty()) FParts[0]->SetFileName(folder + newBase);
  }
  FFileName = folder + newBase;
  std::string path = FFileName;
  std::set<std::string> seen;
  for (size_t index = 0;; ++index) {
    PartHeader header;
    // The path is the new name, because this part was renamed in the previous turn or before the
    // loop.
    if (!ReadChainHeader(index, path, header, true) || !header.SignatureOk()) return false;
    const std::string next = header.Next();
    if (next.empty()) return true;
    // Only names of this chain are ever renamed.
    if (!IsPartFileName(next, oldBase) || !seen.insert(next).second || index >= kMaxPartCount)
      return false;
    // The digits are kept: renaming "a.kbx" to "b.kbx" turns "a.kbx12" into "b.kbx12".
    const std::string nextNew = newBase + next.substr(oldBase.size());
    if (!FInMemory && std::rename((folder + next).c_str(), (folder + nextNew).c_str()) != 0)
      return false;
    if (index + 1 < FParts.size()) FParts[index + 1]->SetFileName(folder + nextNew);
    header.SetNext(nextNew);
    // Write the header back where it was read.
    bool written = false;
    {
      TKBXAbstractFile* part = nullptr;
      std::unique_ptr<TKBXDiskFile> temp;
      if (index < FParts.size() && (FInMemory || FIsOpen)) {
        part = FParts[index].get();
      } else {
        temp = std::make_unique<TKBXDiskFile>(path, false, FExclusive);
        if (temp->Open(false)) part = temp.get();
      }
      if (part != nullptr) {
        int64_t keep = part->GetPosition();
        part->SetPosition(HeaderPosition(index));
        written = part->Write(header.bytes.data(), kPartHeaderSize) == kPartHeaderSize;
        part->SetPosition(keep);
      }
    }
    // The header on disk still holds the old name, so the rename of the next part is undone to
    // keep this link working.
    if (!written) {
      if (!FInMemory) std::rename((folder + nextNew).c_str(), (folder + next).c_str());
      if (index + 1 < FParts.size()) FParts[index + 1]->SetFileName(folder + next);
      return false;
    }
    path = folder + nextNew;
  }
}

// Deletes the chain from the main file onward, or drops the parts when in memory. False means a
// file could not be opened, read or removed.
bool TKBXHugeFile::DeleteFiles() {
  if (FInMemory) {
    FParts.clear();
    FSize = 0;
    return true;
  }
  const std::string folder = FolderOf(FFileName);
  const std::string base = NameOf(FFileName);
  std::string path = FFileName;
  std::set<std::string> seen;
  for (size_t index = 0;; ++index) {
    PartHeader header;
    // The header must be read before the file is unlinked, since it holds the name of the next
    // part. A file shorter than a header is not deleted.
    if (!ReadChainHeader(index, path, header, false)) return false;
    if (::unlink(path.c_str()) != 0) return false;
    // A file that is no part, or names a file outside this chain, ends the walk.
    const std::string next = header.SignatureOk() ? header.Next() : std::string();
    if (next.empty()) return true;
    if (!IsPartFileName(next, base) || !seen.insert(next).second || index >= kMaxPartCount)
      return true;
    path = folder + next;
  }
}

// Writes the content as a single part at the stream's current position: a header without a
// successor, then the logical bytes without the inner part headers. Both positions are restored,
// so the stream ends up where the copy begins.
void TKBXHugeFile::AppendToStream(TKBXAbstractFile& Stream) {
  const int64_t keepPos = FPosition;
  const int64_t keepStream = Stream.GetPosition();
  PartHeader header = PartHeader::Make(FPartSize, std::string());
  Stream.WriteBuffer(header.bytes.data(), kPartHeaderSize);
  // At least one byte, so an empty file still gets a valid buffer; larger files are copied in
  // pieces of up to 524288 bytes.
  std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(FSize, 1, 524288)));
  SetPosition(0);
  for (int64_t left = FSize; left > 0;) {
    int32_t n = int32_t(std::min<int64_t>(left, int64_t(buf.size())));
    ReadBuffer(buf.data(), n);
    Stream.WriteBuffer(buf.data(), n);
    left -= n;
  }
  SetPosition(keepPos);
  Stream.SetPosition(keepStream);
}

// Returns the largest file size to plan for, or 0 when the file system is unknown or cannot be
// queried; the constructor replaces 0 with its own default.
int64_t GetMaxFileSize(const std::string& FileName) {
  // The file itself when it exists, else its folder (the current one for a bare name).
  const size_t slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1);
  struct statfs fs;
  const bool exists = ::statfs(FileName.c_str(), &fs) == 0;
  if (!exists && ::statfs(folder.c_str(), &fs) != 0) return 0;
  const std::string& probe = exists ? FileName : folder;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x4d44:  // FAT
      // The length must fit in 32 bits: 2^32 - 1.
      return 4294967295LL;
    case 0x9660:  // CD file system
      return 0;
    case 0x15013346: {  // UDF: what is left on the volume
      struct statvfs vfs;
      if (::statvfs(probe.c_str(), &vfs) != 0) return 0;
      // Free blocks times block size, multiplied in 64 bits: 1000 blocks of 4096 bytes give
      // 4096000.
      return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    }
    case 0xEF53:                 // ext2/3/4
    case 0x58465342:             // XFS
    case 0x9123683E:             // Btrfs
    case 0x01021994:             // tmpfs
    case 0x2FC12FC1:             // ZFS
    case 0xF2F52010:             // F2FS
    case 0x794C7630:             // overlay
    case 0x6969:                 // NFS
    case 0xFE534D42:             // SMB2
    case 0x5346544E:             // NTFS
    case 0x2011BAB0:             // exFAT
    case 0x65735546:             // FUSE
      // One below the largest int64, so in practice the archive stays in a single part.
      return 9223372036854775806LL;
    default:
      return 0;
  }
}

}  // namespace kv::archive
