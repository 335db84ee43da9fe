// Opens an archive made of random bytes (one to four part files, or a program
// with an appended archive) read-only and reads every stored file.
#include "fuzz/ArchiveFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv::archive;
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  const int parts = 1 + (mode & 3);
  const bool embedded = (mode & 4) != 0;
  const std::string password = (mode & 8) ? "pw" : "";
  kvfuzz::EmptyScratch();
  const std::string base = kvfuzz::Scratch() + "/a.kbx";
  for (int i = 0; i < parts; ++i) {
    size_t n = in.Size;
    if (i + 1 < parts) n = std::min<size_t>(in.Size, size_t(in.U32() % 4096));
    kvfuzz::WriteBytes(i == 0 ? base : base + std::to_string(i), in.Data, n);
    in.Data += n;
    in.Size -= n;
  }
  try {
    TParcelon p(base, TParcelon::kModeReadOnly, false, password, "", "", 0, kDefaultPageSize,
                kDefaultExtentPageCount, -1, embedded);
    int budget = 200;
    kvfuzz::ReadTree(p, "", budget);
    p.GetFreeSpaceSize();
  }
  KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
