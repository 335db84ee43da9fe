// TZYRParkedPages: the place a page store puts changed pages of its
// sessions while their transactions run, so that a transaction's memory
// stays bounded however many existing pages it changes. The pages go to a
// temporary file that has no name in any folder and vanishes with the
// object; they never reach the database file before their commit, which
// journals and writes them like any other changed page, so other processes
// and the atomic commit see nothing of them.
//
// Invariants:
// - a slot holds one page image of the store's page size; a slot freed is
//   handed out again before the file grows;
// - with Encipher set (an encrypted database) the bytes reach the file only
//   enciphered with a random key that lives in this object's memory alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/crypto/ZYRSpillCipher.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRParkedPages {
 public:
  TZYRParkedPages(int32_t PageSize, bool Encipher);
  TZYRParkedPages(const TZYRParkedPages&) = delete;
  TZYRParkedPages& operator=(const TZYRParkedPages&) = delete;

  // Writes Count page images, answering their slots in Slots (same order).
  void Park(const uint8_t* const* Pages, size_t Count, std::vector<int64_t>& Slots);
  // Reads the image of Slot into Page (page-size bytes).
  void Read(int64_t Slot, uint8_t* Page) const;
  void Free(int64_t Slot);
  // Slots in use (for tests and diagnostics).
  int64_t GetParkedCount() const { return FSlots - int64_t(FFree.size()); }

 private:
  int64_t Offset(int64_t Slot) const { return Slot * FPageSize; }
  void ParkAll(const uint8_t* const* Pages, size_t Count, std::vector<int64_t>& Slots);

  int32_t FPageSize;
  os::FileHandle FFile;                    // unlinked; opened on the first park
  std::unique_ptr<TZYRSpillCipher> FCipher;  // nil: the database's pages are in clear anyway
  int64_t FSlots = 0;                      // slots the file has
  std::vector<int64_t> FFree;              // freed slots, handed out first
  std::vector<uint8_t> FBuffer;            // a run of images on its way to the file
};

}  // namespace kv::engine
