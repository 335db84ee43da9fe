// with: platform/ui/tree/model
// The tree snapshot reader over random bytes; whatever it accepts must write
// back and read again as the same tree.
#include <cstdlib>

#include "platform/ui/tree/model/TreeSnapshot.h"

using namespace kv::ui::tree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTreeNodes tree;
  try {
    tree = ReadTreeSnapshot(data, size);
  } catch (const ETreeSnapshotError&) {
    return 0;
  }
  if (!(ReadTreeSnapshot(WriteTreeSnapshot(tree)) == tree)) std::abort();
  return 0;
}
