/*
 * Gives access to one stored file by passing calls on to an inner compressed stream. The read-only
 * flag is fixed at construction; writing, resizing and loading test it first, so a refused call
 * never reaches the inner stream. The progress handler is copied inward at the start of a
 * transfer, so one assigned later takes effect with the next transfer.
 */
#include "archive/KBXFileStream.h"

#include <algorithm>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"

namespace kv::archive {

TKBXFileStream::TKBXFileStream(TParcelon* Archive, const std::string& FileName, uint16_t Mode,
                               const std::string& Password, const std::string& Question,
                               const std::string& Answer, uint8_t CompressionLevel)
    : FFileName(FileName), FReadOnly(Mode != TParcelon::kModeCreate && (Mode & 3) == 0) {
  // Question, answer and compression level count only when creating; opening replaces them with
  // empty strings and 0.
  if (Mode == TParcelon::kModeCreate)
    FStream = std::make_unique<TKBXAdvancedFileStream>(Archive, FileName, Mode, Password, Question,
                                                       Answer, CompressionLevel);
  else
    FStream = std::make_unique<TKBXAdvancedFileStream>(Archive, FileName, Mode, Password, "", "", 0);
}

// The inner stream takes ownership of the handle's wrapper, and writes are refused whatever mode
// the handle was opened with.
TKBXFileStream::TKBXFileStream(TParcelon* Archive, int32_t Handle, const std::string& FileName)
    : FStream(std::make_unique<TKBXAdvancedFileStream>(
          std::make_unique<TKBXUserFileStream>(Archive, Handle), FileName)),
      FFileName(FileName),
      FReadOnly(true) {}

int64_t TKBXFileStream::Read(void* Buffer, int64_t Count) {
  FStream->OnProgress = OnProgress;
  return FStream->Read(Buffer, Count);
}

int64_t TKBXFileStream::Write(const void* Buffer, int64_t Count) {
  if (FReadOnly) throw EKBXException("TKBXFileStream.Write - file is in read only mode.");
  FStream->OnProgress = OnProgress;
  return FStream->Write(Buffer, Count);
}

void TKBXFileStream::SetSize(int64_t NewSize) {
  if (FReadOnly) throw EKBXException("TKBXFileStream.SetSize - file is in read only mode.");
  FStream->SetSize(NewSize);
}

void TKBXFileStream::SaveToFile(const std::string& HostFileName) {
  FStream->OnProgress = OnProgress;
  FStream->SaveToFile(HostFileName);
}

void TKBXFileStream::SaveToMemory(std::vector<uint8_t>& Out) {
  FStream->OnProgress = OnProgress;
  Out.clear();
  // The size is only a reservation, held at 0 or above because a negative value cast to size_t
  // would become huge.
  Out.reserve(size_t(std::max<int64_t>(FStream->Size(), 0)));
  FStream->SaveToSink([&](const uint8_t* Data, size_t Count) { Out.insert(Out.end(), Data, Data + Count); });
}

void TKBXFileStream::SaveToFd(int Fd, const std::string& HostName) {
  FStream->OnProgress = OnProgress;
  FStream->SaveToFd(Fd, HostName);
}

void TKBXFileStream::LoadFromFile(const std::string& HostFileName) {
  if (FReadOnly) throw EKBXException("TKBXFileStream.Write - file is in read only mode.");
  FStream->OnProgress = OnProgress;
  FStream->LoadFromFile(HostFileName);
}

}  // namespace kv::archive
