/*
 * Reads, writes and sizes one stored file by passing each call to the archive under a handle the
 * stream owns. Opening by name begins a page batch before the file is opened, and destruction
 * closes the file before the batch, so whatever closing writes still falls inside it. A stream
 * given a ready handle holds no batch, and its WriteOut does nothing.
 */
#include "archive/KBXUserFileStream.h"

#include <algorithm>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"

namespace kv::archive {

TKBXUserFileStream::TKBXUserFileStream(TParcelon* Archive, const std::string& FileName,
                                       uint16_t Mode, const std::string& Password,
                                       const std::string& Question, const std::string& Answer)
    : FArchive(Archive) {
  if (!Archive) throw EKBXException("TKBXUserFileStream.Create - Parcelon = nil!");
  Archive->PageFile().BeginBatch();
  FBatch = true;
  try {
    FHandle = Archive->FileOpen(FileName, Mode, Password, Question, Answer);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the batch is ended here by hand.
    Archive->PageFile().EndBatch();
    throw;
  }
  if (FHandle < 0) {
    Archive->PageFile().EndBatch();
    throw EKBXException("TKBXUserFileStream.Create - unable to open file \"" + FileName + "\"");
  }
}

TKBXUserFileStream::TKBXUserFileStream(TParcelon* Archive, int32_t Handle)
    : FArchive(Archive), FHandle(Handle) {
  if (!Archive) throw EKBXException("TKBXUserFileStream.Create - Parcelon = nil!");
}

TKBXUserFileStream::~TKBXUserFileStream() {
  FArchive->FileClose(FHandle);
  if (!FBatch) return;
  try {
    // An exception must not leave a destructor, so a caller that needs to know of a failed write
    // calls WriteOut first.
    FArchive->PageFile().EndBatch();
  } catch (...) {
  }
}

void TKBXUserFileStream::WriteOut() {
  if (FBatch) FArchive->PageFile().WriteKept();
}

int64_t TKBXUserFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    // One archive call takes a 32-bit count, so a longer request goes in steps of 1 GiB: 2.5 GiB
    // takes three calls.
    int32_t want = int32_t(std::min<int64_t>(Count - done, 1 << 30));
    int32_t got = FArchive->FileRead(FHandle, static_cast<uint8_t*>(Buffer) + done, want);
    done += got;
    if (got != want) break;
  }
  return done;
}
int64_t TKBXUserFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    int32_t want = int32_t(std::min<int64_t>(Count - done, 1 << 30));
    int32_t got = FArchive->FileWrite(FHandle, static_cast<const uint8_t*>(Buffer) + done, want);
    done += got;
    if (got != want) break;
  }
  return done;
}
int64_t TKBXUserFileStream::Seek(int64_t Offset, int Origin) {
  return FArchive->FileSeek(FHandle, Offset, Origin);
}
void TKBXUserFileStream::SetSize(int64_t NewSize) {
  if (FArchive->FileSetSize(FHandle, NewSize) < 0)
    throw EKBXException("TKBXUserFileStream.SetSize - the stored file cannot take the size " +
                        std::to_string(NewSize));
}
int64_t TKBXUserFileStream::Size() { return FArchive->FileGetSize(FHandle); }

}  // namespace kv::archive
