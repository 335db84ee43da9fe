/*
 * Builds, copies, streams and queries a table's mixed list of constraint definitions. The kind
 * number decides the class: AddOfKind maps it to a concrete type, and both Assign and LoadItems go
 * through it, so a copied or loaded item gets the class its kind calls for. An item is appended
 * first and filled in afterwards through the returned pointer. ItemsChanged derives the two flags
 * from the kinds in the list, and HasActions uses one of them to skip its scan.
 */
#include "engine/storage/definitions/ZYRConstraintDefs.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

template <class T>
T* TZYRConstraintDefs::AddCreated() {
  auto item = std::make_unique<T>();
  // The pointer is taken before the move, because item is null afterwards; AddItem receives the
  // ownership.
  T* constraint = item.get();
  AddItem(std::move(item));
  return constraint;
}

TZYRConstraintDefPrimary* TZYRConstraintDefs::AddPrimary() { return AddCreated<TZYRConstraintDefPrimary>(); }
TZYRConstraintDefForeignKey* TZYRConstraintDefs::AddForeignKey() {
  return AddCreated<TZYRConstraintDefForeignKey>();
}
TZYRConstraintDefUnique* TZYRConstraintDefs::AddUnique() { return AddCreated<TZYRConstraintDefUnique>(); }
TZYRConstraintDefNotNull* TZYRConstraintDefs::AddNotNull() { return AddCreated<TZYRConstraintDefNotNull>(); }
TZYRConstraintDefCheck* TZYRConstraintDefs::AddCheck() { return AddCreated<TZYRConstraintDefCheck>(); }
TZYRConstraintDefForeignKeyAction* TZYRConstraintDefs::AddForeignKeyAction() {
  return AddCreated<TZYRConstraintDefForeignKeyAction>();
}

TZYRConstraintDef* TZYRConstraintDefs::AddOfKind(int Kind) {
  switch (Kind) {
    case ctPrimaryKey: return AddPrimary();
    case ctForeignKey: return AddForeignKey();
    case ctUnique: return AddUnique();
    case ctNotNull: return AddNotNull();
    case ctCheck: return AddCheck();
    case ctForeignKeyAction: return AddForeignKeyAction();
  }
  // Nothing has been appended here, so callers can raise their own error: Assign 30035, LoadItems
  // 30316.
  return nullptr;
}

void TZYRConstraintDefs::ItemsChanged() {
  // Starting from false lets a flag drop again once the last item of its kind is gone.
  FHasForeignKeys = FIsReferenced = false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    FHasForeignKeys = FHasForeignKeys || GetItem(i)->GetKind() == ctForeignKey;
    FIsReferenced = FIsReferenced || GetItem(i)->GetKind() == ctForeignKeyAction;
  }
}

void TZYRConstraintDefs::Assign(const TZYRMetaObjectDefs& Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.GetCount(); ++i) {
    const TZYRMetaObjectDef* item = Source.GetItem(i);
    auto* constraint = dynamic_cast<const TZYRConstraintDef*>(item);
    TZYRConstraintDef* copy = constraint != nullptr ? AddOfKind(constraint->GetKind()) : nullptr;
    // The list was cleared above, so after this exception it holds only the items copied so far.
    if (copy == nullptr) throw EZYRException(30035, "Not implemented yet");
    copy->Assign(*item);
  }
}

// Kind byte (1), meta object (5) and the smallest kind: NOT NULL's ids and sizes (15).
int64_t TZYRConstraintDefs::MinItemStreamSize() const { return 21; }

void TZYRConstraintDefs::SaveItems(os::TStream& Stream) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    // The kind goes first because LoadItems must create the right class before that object can
    // read the rest.
    WriteStreamU8(Stream, GetItem(i)->GetKind(), 10219);
    GetItem(i)->SaveToStream(Stream);
  }
}

void TZYRConstraintDefs::LoadItems(os::TStream& Stream, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t kind = ReadStreamU8(Stream, 10220);
    TZYRConstraintDef* item = AddOfKind(kind);
    if (item == nullptr) throw EZYRException::CreateFmt(30316, "Unknown Constraint Type: '%d'", kind);
    item->LoadFromStream(Stream);
  }
}

// Setting selects the getter to test, so one scan serves both delete and update. The kind is
// compared before the static_cast, which is valid only for foreign-key action items.
bool TZYRConstraintDefs::HasActions(TZYRForeignKeyAction (TZYRConstraintDefForeignKeyAction::*Setting)() const) const {
  if (!FIsReferenced) return false;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GetKind() == ctForeignKeyAction &&
        (static_cast<const TZYRConstraintDefForeignKeyAction*>(GetItem(i))->*Setting)() != fkaNoAction)
      return true;
  return false;
}

bool TZYRConstraintDefs::HasDeleteActions() const { return HasActions(&TZYRConstraintDefForeignKeyAction::GetOnDelete); }
bool TZYRConstraintDefs::HasUpdateActions() const { return HasActions(&TZYRConstraintDefForeignKeyAction::GetOnUpdate); }

void TZYRConstraintDefs::SetTableName(std::string_view TableName) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    TZYRConstraintDef* c = GetItem(i);
    if (c->GetKind() == ctForeignKey || c->GetKind() == ctForeignKeyAction) continue;
    // Only the name in reference 1 changes; its current object ID is passed back in to keep it.
    c->SetReference(1, TableName, c->GetReference(1).ObjectID);
  }
}

}  // namespace kv::engine
