// A stored file of random bytes, half the time behind a well-formed "AACS"
// header for a random level: open it as a stream, read it all, save it, then
// write into it and cut it, as a damaged compressed file met by a writer.
#include <cstdlib>

#include "archive/KBXCompression.h"
#include "fuzz/ArchiveFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv::archive;
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  std::vector<uint8_t> stored;
  if (mode & 1) {
    uint8_t h[kCompressedHeaderSize] = {};
    const uint8_t level = 1 + in.Byte() % 9;
    std::memcpy(h, "AACS", 4);
    StoreLE32(h + kChBlockSize, uint32_t(GetCompressionBlockSize(level)));
    StoreLE32(h + kChBlockCount, in.Byte() % 8);
    StoreLEFloat(h + kChVersion, kCompressedVersion);
    h[kChLevel] = level;
    StoreLE32(h + kChExtension, in.Byte() % 4);
    stored.assign(h, h + sizeof h);
  }
  const uint8_t write = in.Byte();
  const uint32_t cut = in.U32() % 4096;
  stored.insert(stored.end(), in.Data, in.Data + in.Size);
  kvfuzz::EmptyScratch();
  const std::string path = kvfuzz::Scratch() + "/a.kbx";
  try {
    TParcelon p(path, TParcelon::kModeCreate, false, "", "", "", 0, kMinPageSize, 2, -1);
    int32_t h = p.FileOpen("\\f", TParcelon::kModeCreate);
    if (h < 0) abort();
    if (!stored.empty() && p.FileWrite(h, stored.data(), int32_t(stored.size())) != int32_t(stored.size()))
      abort();
    p.FileClose(h);
    try {
      TKBXFileStream s(&p, "\\f", TParcelon::kModeReadOnly);
      std::vector<uint8_t> buf(size_t(std::min<int64_t>(s.Size(), 8 << 20)) + 1);
      s.Read(buf.data(), int64_t(buf.size()));
      s.SaveToFile(kvfuzz::Scratch() + "/out");
    }
    KV_FUZZ_EXPECTED_ERRORS
    if (write & 1) {
      try {
        TKBXFileStream s(&p, "\\f", TParcelon::kModeReadWrite);
        s.Seek(write >> 1, 0);
        s.Write(data, int64_t(std::min<size_t>(size, 300)));
        s.SetSize(cut);
        s.Flush();
      }
      KV_FUZZ_EXPECTED_ERRORS
    }
  }
  KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
