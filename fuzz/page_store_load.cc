// Loading a memory or temporary page store from a stream: random bytes, and
// valid streams (pages allocated, freed, spilled to the file) with bytes
// flipped. A refused stream is an engine error; an accepted one must hold
// every page its map claims and count exactly those, so that reading each
// claimed page, allocating more (never a page in use) and freeing them all
// work without an error and leave no page counted.
#include <cstring>
#include <set>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

using TBytes = std::vector<uint8_t>;

int32_t NewPage(TZYRPageManager& Store) {
  TZYRPage page(&Store);
  Store.AllocatePage(page);
  std::memset(page.GetData(), 0x5A, 16);
  Store.WritePage(page);
  return page.GetPageNo();
}

TBytes Save(TZYRPageManager& Store) {
  TZYRMemoryStream s;
  Store.SaveToStream(s);
  return {s.Memory(), s.Memory() + s.Size()};
}

// A store with pages in use, some freed, and (temporary) some on file.
template <class TStore>
TBytes SeedOf(TStore& Store) {
  std::vector<int32_t> pages;
  for (int i = 0; i < 7; ++i) pages.push_back(NewPage(Store));
  Store.FreePage(pages[1]);
  Store.FreePage(pages[5]);
  TBytes bytes = Save(Store);
  for (int32_t n : pages) Store.FreePage(n);
  return bytes;
}

const TBytes& MemorySeed() {
  static const TBytes seed = [] {
    TZYRMemoryPageManager store;
    return SeedOf(store);
  }();
  return seed;
}

const TBytes& TemporarySeed() {
  static const TBytes seed = [] {
    TZYRTemporaryPageManager store(3);
    return SeedOf(store);
  }();
  return seed;
}

// What an accepted store must answer; a failure here is a fault, not bad input.
void CheckAccepted(TZYRPageManager& Store, int32_t Slots, TZYRTemporaryPageManager* Temporary) {
  std::set<int32_t> claimed;
  for (int32_t n = 0; n < Slots; ++n) {
    TZYRPage page(&Store);
    page.SetPageNo(n);
    try {
      Store.ReadPage(page);
    } catch (const EZYRException&) {
      continue;  // not claimed
    }
    claimed.insert(n);
    if (Temporary && n >= Temporary->GetMemoryPageLimit() &&
        (int64_t(n) + 1) * Store.GetPageSize() > Temporary->GetTemporaryFileSize())
      __builtin_trap();  // a spilled page the stream did not hold
  }
  if (Store.GetPageCount() != int32_t(claimed.size())) __builtin_trap();
  for (int i = 0; i < 8; ++i) {
    const int32_t n = NewPage(Store);
    if (!claimed.insert(n).second) __builtin_trap();  // handed out a page in use
  }
  for (int32_t n : claimed) Store.FreePage(n);
  if (Store.GetPageCount() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  const bool temporary = mode & 1;
  TBytes bytes;
  if (mode & 2) {
    // A valid stream with up to 16 bytes patched.
    bytes = temporary ? TemporarySeed() : MemorySeed();
    for (int i = 0; i < 16 && in.Size >= 5; ++i) {
      const uint32_t at = in.U32();
      bytes[at % bytes.size()] ^= in.Byte();
    }
  } else {
    bytes.assign(in.Data, in.Data + in.Size);
  }
  TZYRMemoryStream stream;
  FillStream(stream, bytes.data(), bytes.size());
  if (temporary) {
    TZYRTemporaryPageManager store(3);
    try {
      store.LoadFromStream(stream);
    } catch (const EZYRException&) {
      return 0;
    }
    CheckAccepted(store, store.GetPageSlots(), &store);
  } else {
    TZYRMemoryPageManager store;
    try {
      store.LoadFromStream(stream);
    } catch (const EZYRException&) {
      return 0;
    }
    CheckAccepted(store, store.GetCapacity(), nullptr);
  }
  return 0;
}
