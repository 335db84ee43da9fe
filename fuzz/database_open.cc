// A database file opened and read through the disk page store: random bytes,
// or (most of the time) a valid small database with some bytes changed. Every
// page is read through the cache, a page part of each, and the free pages
// counted; the only acceptable failure is a clear engine error.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

const std::string& ScratchFile() {
  static std::string name = [] {
    std::string tmpl = "/dev/shm/kvdbfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl + "/f.adb";
  }();
  return name;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A database of 512-byte pages with a few written pages, made once.
const std::vector<uint8_t>& Seed() {
  static std::vector<uint8_t> bytes = [] {
    {
      TZYRDiskPageManager store({1, 1});
      store.CreateFile(ScratchFile(), 512, 8);
      for (int i = 0; i < 6; ++i) {
        TZYRPage* p = store.AddNewPage(1);
        std::memset(p->GetData(), 'a' + i, size_t(p->GetDataSize()));
        store.ReleasePage(p);
      }
      store.ApplyChanges(1);
      store.CloseFile();
    }
    return ReadFile(ScratchFile());
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  const bool exclusive = mode & 2;
  std::vector<uint8_t> file;
  if (mode & 1) {
    file.assign(in.Data, in.Data + in.Size);
  } else {
    // The rest of the input, three bytes at a time: a two-byte offset into a
    // small valid database and the byte written there.
    file = Seed();
    while (in.Size >= 3) {
      const uint32_t at = (uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8) % file.size();
      file[at] = in.Byte();
    }
  }
  WriteFile(ScratchFile(), file);
  try {
    TZYRDiskPageManager store({1, 0});
    bool readOnly = true;
    store.OpenFile(ScratchFile(), readOnly, exclusive, false);
    const int32_t count = store.GetPageCount();
    std::vector<uint8_t> part(size_t(store.GetPageSize()));
    for (int32_t no = 0; no < count; ++no) {
      try {
        TZYRPage* p = store.GetPage(1, no);
        store.ReleasePage(p);
        const int32_t offset = int32_t(mode) - 40;
        const int32_t length = store.GetPageSize() / 3;
        store.ReadPagePart(part.data(), no, offset, length);
      } KV_FUZZ_EXPECTED_ERRORS
    }
    store.GetFreeSpaceManager()->GetFreePageCount();
    store.CloseFile();
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
