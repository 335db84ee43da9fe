/*
 * Drives data from buffers, streams, files and text through ProcessBlock, which subclasses
 * override and the base merely forwards along the chain of links. The file and text forms end in
 * ProcessStream, which cuts the data into chunks. A whole stream or buffer is one coding run,
 * bracketed by BeginCoding and EndCoding, so state that a protection sets up at the start carries
 * across the chunks.
 */
#include "engine/base/crypto/Protection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/crypto/Bytes.h"
#include "engine/base/crypto/StringFormat.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/base/streams/ZYRMemoryStream.h"

namespace kv::engine {

TProtection::TProtection(std::shared_ptr<TProtection> Linked) { SetLinkedProtection(std::move(Linked)); }

TProtection::~TProtection() = default;

void TProtection::SetLinkedProtection(std::shared_ptr<TProtection> Value) {
  if (Value == FLinkedProtection) return;
  // Walks the chain hanging from the new link before storing it. A cycle would make the forwarding
  // calls recurse without end and the shared pointers keep each other alive. Null skips the loop
  // and simply unlinks.
  for (const TProtection* p = Value.get(); p; p = p->FLinkedProtection.get())
    if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
  FLinkedProtection = std::move(Value);
}

void TProtection::BeginCoding(TCodeAction Action) {
  if (FLinkedProtection) FLinkedProtection->BeginCoding(Action);
}

void TProtection::EndCoding(TCodeAction Action) {
  if (FLinkedProtection) FLinkedProtection->EndCoding(Action);
}

int32_t TProtection::ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) {
  return FLinkedProtection ? FLinkedProtection->ProcessBlock(Buffer, Size, Action) : 0;
}


namespace {

constexpr int32_t kChunk = 4096;  // one work buffer of this size per run

// Runs Action's EndCoding however the body ends.
template <class Body>
void WithCoding(TProtection& p, TCodeAction Action, Body&& body) {
  // Stands outside the try block: if BeginCoding itself throws, EndCoding is not called.
  p.BeginCoding(Action);
  try {
    body();
  } catch (...) {
    p.EndCoding(Action);
    throw;
  }
  p.EndCoding(Action);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int32_t TProtection::ProcessBuffer(void* Buffer, int32_t Size, TCodeAction Action) {
  WithCoding(*this, Action, [&] { ProcessBlock(Buffer, Size, Action); });
  return Size;
}

void TProtection::ProcessStream(os::TStream* Source, os::TStream* Dest, int64_t Size, TCodeAction Action) {
  if (!Source) return;
  if (!Dest) Dest = Source;
  if (Size < 0) {
    Size = Source->Size();
    Source->SetPosition(0);
  }
  std::vector<uint8_t> buffer(kChunk, 0);
  struct Wipe {
    std::vector<uint8_t>& b;
    ~Wipe() { crypto::SecureWipe(b.data(), b.size()); }
  } wipe{buffer};
  WithCoding(*this, Action, [&] {
    // Calculation leaves the data unchanged, so nothing is written back and Dest is not touched.
    if (Action == actCalculate) {
      for (;;) {
        // Size counts down to the end of the run: 10000 bytes are read as 4096, 4096 and 1808, and
        // the next request for 0 bytes ends the loop. A source that ends early stops it too.
        const int64_t n = Source->Read(buffer.data(), std::min<int64_t>(Size, kChunk));
        if (n <= 0) break;
        ProcessBlock(buffer.data(), static_cast<int32_t>(n), Action);
        Size -= n;
      }
      return;
    }
    // Read and write positions are kept apart, so source and destination may be one stream.
    int64_t readPos = Source->Position(), writePos = Dest->Position();
    for (;;) {
      // When both streams are one object, the write below moves the shared position, so each round
      // restores its own.
      Source->SetPosition(readPos);
      const int64_t n = Source->Read(buffer.data(), std::min<int64_t>(Size, kChunk));
      if (n <= 0) break;
      readPos = Source->Position();
      ProcessBlock(buffer.data(), static_cast<int32_t>(n), Action);
      Dest->SetPosition(writePos);
      if (Dest->Write(buffer.data(), n) != n) throw EProtection("Processed data could not be written completely.");
      writePos = Dest->Position();
      Size -= n;
    }
  });
}

void TProtection::ProcessFile(const std::string& SourceName, const std::string& DestName, TCodeAction Action) {
  // File names are compared exactly: on this platform names that differ in
  // case are different files.
  std::unique_ptr<TZYRFileStream> source, dest;
  // In-place work needs one handle open for both reading and writing; creating the destination
  // under the same name would empty the source before it was read.
  if (SourceName == DestName || (Trim(DestName).empty() && Action != actCalculate)) {
    source = std::make_unique<TZYRFileStream>(SourceName, fmOpenReadWrite);
  } else {
    source = std::make_unique<TZYRFileStream>(SourceName, fmOpenRead | fmShareDenyNone);
    if (Action != actCalculate) dest = std::make_unique<TZYRFileStream>(DestName, fmCreate);
  }
  auto finish = [&] {
    source.reset();
    if (dest) {
      // Cuts the destination at the last byte written, so nothing can remain behind the output.
      dest->SetSize(dest->Position());
      dest.reset();
    }
  };
  try {
    ProcessStream(source.get(), dest ? dest.get() : source.get(), source->Size(), Action);
  } catch (...) {
    // A second failure while closing is swallowed so that the caller gets the exception that
    // stopped the processing.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
}

std::string TProtection::ProcessText(const std::string& Text, TCodeAction Action, int32_t FormatId) {
  if (Text.empty()) return {};
  // Only decoding starts from formatted text; for the other actions the input bytes go in as they
  // are and the formatting happens on the result.
  std::string bytes = Action == actDecode ? DecodeStringFormat(Text.data(), static_cast<int64_t>(Text.size()), FormatId)
                                          : Text;
  TZYRMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  crypto::SecureWipe(bytes.data(), bytes.size());
  // The stream stands at its end after the write. The size of -1 makes ProcessStream rewind it,
  // and since source and destination are the same stream, writing also starts at 0.
  ProcessStream(&stream, &stream, -1, Action);
  std::string result = Action == actDecode
                           ? std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()))
                           : EncodeStringFormat(stream.Memory(), stream.Size(), FormatId);
  crypto::SecureWipe(stream.Memory(), static_cast<size_t>(stream.Size()));
  return result;
}

}  // namespace kv::engine
