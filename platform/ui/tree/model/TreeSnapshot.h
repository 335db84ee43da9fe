// The tree snapshot stream: the whole node tree as the binary list the
// organizer keeps in the collection's archive (layout in TreeSnapshotFormat.h).
//
// The reader trusts nothing it reads: every length and count is checked
// against the bytes left before anything is allocated or read, a nesting
// deeper than kMaxSnapshotDepth is refused, and it walks the blocks with its
// own stack, so hostile bytes give ETreeSnapshotError, never a crash.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"

namespace kv::ui::tree {

class ETreeSnapshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of a snapshot that ends before its blocks do.
inline constexpr const char* kSnapshotReadError = "Stream read error";

// Deepest nesting a snapshot may hold; no tree the program makes comes near.
inline constexpr size_t kMaxSnapshotDepth = 4096;

// Appends the snapshot of Nodes to Out. Captions longer than 255 bytes are
// cut at a character boundary.
void WriteTreeSnapshot(const TTreeNodes& Nodes, std::vector<uint8_t>& Out);
std::vector<uint8_t> WriteTreeSnapshot(const TTreeNodes& Nodes);

// Reads a whole snapshot. Bytes after its last block are ignored.
TTreeNodes ReadTreeSnapshot(const uint8_t* Data, size_t Size);
inline TTreeNodes ReadTreeSnapshot(const std::vector<uint8_t>& Bytes) {
  return ReadTreeSnapshot(Bytes.data(), Bytes.size());
}

}  // namespace kv::ui::tree
