/*
 * Appends a new default sequence that the list owns and returns a pointer for filling it.
 */
#include "engine/storage/definitions/ZYRSequenceDefs.h"

namespace kv::engine {

TZYRSequenceDef* TZYRSequenceDefs::InternalAddCreated() {
  auto item = std::make_unique<TZYRSequenceDef>();
  TZYRSequenceDef* sequence = item.get();
  AddItem(std::move(item));
  return sequence;
}

}  // namespace kv::engine
