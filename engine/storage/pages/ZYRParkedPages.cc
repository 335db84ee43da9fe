/*
 * Writes page images to numbered slots of a temporary file and reads them back, a slot's byte
 * offset serving both as its place and as the cipher's position. Park opens the file when it is
 * missing and wraps ParkAll, undoing the slots taken when that throws. Free only lists a slot, and
 * the next park uses listed slots before the file grows.
 */
#include "engine/storage/pages/ZYRParkedPages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRTemporaryPageFileError.h"

namespace kv::engine {

TZYRParkedPages::TZYRParkedPages(int32_t PageSize, bool Encipher)
    : FPageSize(PageSize), FCipher(Encipher ? std::make_unique<TZYRSpillCipher>() : nullptr) {}

void TZYRParkedPages::Park(const uint8_t* const* Pages, size_t Count, std::vector<int64_t>& Slots) {
  Slots.clear();
  if (Count == 0) return;
  if (!FFile.IsOpen()) {
    std::string folder = EngineTempPath();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (int rc = FFile.OpenTemporary(folder); rc != 0) RaiseTemporaryPageFile(10397, "cannot create", rc);
  }
  // All or nothing: slots taken by a park that fails are free again.
  const int64_t slotsBefore = FSlots;
  try {
    ParkAll(Pages, Count, Slots);
  } catch (...) {
    // Slots below the old count came off the free list and return to it. Those from slotsBefore on
    // go away when FSlots is set back; listing them too would hand them out twice.
    for (int64_t s : Slots)
      if (s < slotsBefore) FFree.push_back(s);
    FSlots = slotsBefore;
    Slots.clear();
    throw;
  }
}

// With FFree {2, 5}, FSlots 8 and four pages, the first two go to slots 5 and 2, the others to 8
// and 9 in one write; Slots ends as {5, 2, 8, 9} and FSlots as 10.
void TZYRParkedPages::ParkAll(const uint8_t* const* Pages, size_t Count, std::vector<int64_t>& Slots) {
  const size_t size = size_t(FPageSize);
  // Freed slots one write each; the rest as one run at the end of the file.
  size_t i = 0;
  for (; i < Count && !FFree.empty(); ++i) {
    const int64_t slot = FFree.back();
    FBuffer.resize(size);
    if (FCipher)
      FCipher->Apply(Offset(slot), Pages[i], FBuffer.data(), size);
    else
      std::memcpy(FBuffer.data(), Pages[i], size);
    if (int rc = FFile.WriteAt(FBuffer.data(), size, Offset(slot)); rc != 0) RaiseTemporaryPageFile(10397, "cannot write a page", rc);
    FFree.pop_back();
    Slots.push_back(slot);
  }
  if (i < Count) {
    const int64_t first = FSlots;
    FBuffer.resize((Count - i) * size);
    for (size_t k = i; k < Count; ++k) {
      uint8_t* to = FBuffer.data() + (k - i) * size;
      if (FCipher)
        FCipher->Apply(Offset(first + int64_t(k - i)), Pages[k], to, size);
      else
        std::memcpy(to, Pages[k], size);
    }
    if (int rc = FFile.WriteAt(FBuffer.data(), FBuffer.size(), Offset(first)); rc != 0)
      RaiseTemporaryPageFile(10397, "cannot write a page", rc);
    FSlots += int64_t(Count - i);
    for (size_t k = i; k < Count; ++k) Slots.push_back(first + int64_t(k - i));
  }
  if (FBuffer.capacity() > (size_t(1) << 20)) std::vector<uint8_t>().swap(FBuffer);
}

void TZYRParkedPages::Read(int64_t Slot, uint8_t* Page) const {
  const size_t size = size_t(FPageSize);
  size_t done = 0;
  const int rc = FFile.IsOpen() ? FFile.ReadAt(Page, size, Offset(Slot), &done) : EBADF;
  if (rc != 0 || done != size) RaiseTemporaryPageFile(10396, "cannot read a page", rc != 0 ? rc : EIO);
  // The same Apply that enciphered the image deciphers it, which works only at the offset it was
  // written for.
  if (FCipher) FCipher->Apply(Offset(Slot), Page, size);
}

void TZYRParkedPages::Free(int64_t Slot) {
  try {
    // Nothing looks for duplicates here: a slot must be freed once, or two later pages would share
    // it.
    FFree.push_back(Slot);
  } catch (...) {
    // Not kept for reuse: the slot stays unused until the file goes.
  }
}

}  // namespace kv::engine
