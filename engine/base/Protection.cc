/*
 * Links protection objects into a chain and passes each coding call down it; this base class
 * changes no data itself. ProcessBuffer brackets ProcessBlock with BeginCoding and EndCoding.
 */
#include "engine/base/Protection.h"

namespace kv::engine {

TProtection::TProtection(std::shared_ptr<TProtection> Linked) { SetLinkedProtection(std::move(Linked)); }

TProtection::~TProtection() = default;

void TProtection::SetLinkedProtection(std::shared_ptr<TProtection> Value) {
  if (Value == FLinkedProtection) return;
  // Walks the chain that starts at Value: if this object were in it, the forwarding calls below
  // would recurse without end. A null Value skips the loop and unlinks.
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

int32_t TProtection::ProcessBuffer(void* Buffer, int32_t Size, TCodeAction Action) {
  BeginCoding(Action);
  try {
    ProcessBlock(Buffer, Size, Action);
  } catch (...) {
    // EndCoding runs here too, so a failed block does not leave the chain open.
    EndCoding(Action);
    throw;
  }
  EndCoding(Action);
  return Size;
}

}  // namespace kv::engine
