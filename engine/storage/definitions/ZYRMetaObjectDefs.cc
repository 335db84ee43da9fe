/*
 * Keeps the owned definitions in one vector and finds them by scanning it from the front, so the
 * first match wins. Each change updates the vector and then calls ItemsChanged, which therefore
 * sees the new list. Loading and saving handle the count here and leave the items to LoadItems and
 * SaveItems. Assign creates its copies through InternalAddCreated, so a collection has to override
 * that before it can be copied into.
 */
#include "engine/storage/definitions/ZYRMetaObjectDefs.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

// Last is inclusive: GetCount() - 1 for an existing item, GetCount() for an insertion, which may
// append. On an empty list the former is -1 and refuses every N.
void TZYRMetaObjectDefs::CheckPosition(int32_t N, int32_t Last) const {
  if (N < 0 || N > Last) throw ERangeError();
}

TZYRMetaObjectDef* TZYRMetaObjectDefs::GetItem(int32_t N) const {
  CheckPosition(N, GetCount() - 1);
  return FItems[size_t(N)].get();
}

TZYRMetaObjectDef* TZYRMetaObjectDefs::InternalAddCreated() {
  throw EZYRException::CreateFmt(30339, "The method '%s' not overrided in class '%s'", "InternalAddCreated",
                                 ClassName());
}

int32_t TZYRMetaObjectDefs::AddObject(std::unique_ptr<TZYRMetaObjectDef> Item) {
  FItems.push_back(std::move(Item));
  ItemsChanged();
  return GetCount() - 1;
}

void TZYRMetaObjectDefs::InsertObject(int32_t N, std::unique_ptr<TZYRMetaObjectDef> Item) {
  CheckPosition(N, GetCount());
  FItems.insert(FItems.begin() + N, std::move(Item));
  ItemsChanged();
}

void TZYRMetaObjectDefs::SetObject(int32_t N, std::unique_ptr<TZYRMetaObjectDef> Item) {
  CheckPosition(N, GetCount() - 1);
  FItems[size_t(N)] = std::move(Item);
  ItemsChanged();
}

void TZYRMetaObjectDefs::Delete(int32_t N) {
  CheckPosition(N, GetCount() - 1);
  FItems.erase(FItems.begin() + N);
  ItemsChanged();
}

void TZYRMetaObjectDefs::Move(int32_t From, int32_t To) {
  CheckPosition(From, GetCount() - 1);
  CheckPosition(To, GetCount() - 1);
  auto item = std::move(FItems[size_t(From)]);
  // To is the position in the finished list, because the item is taken out first: moving 0 to 2 in
  // A B C D leaves B C D, then B C A D.
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(item));
  ItemsChanged();
}

void TZYRMetaObjectDefs::Clear() {
  FItems.clear();
  ItemsChanged();
}

int32_t TZYRMetaObjectDefs::IndexOfName(std::string_view Name) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (SameObjectName(FItems[size_t(i)]->GetName(), Name)) return i;
  return -1;
}

TZYRMetaObjectDef* TZYRMetaObjectDefs::FindByName(std::string_view Name) const {
  const int32_t i = IndexOfName(Name);
  return i < 0 ? nullptr : FItems[size_t(i)].get();
}

// Unnumbered items share NoObjectID, so a search for that finds the first of them.
int32_t TZYRMetaObjectDefs::IndexOfObjectID(int32_t ObjectID) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (FItems[size_t(i)]->GetObjectID() == ObjectID) return i;
  return -1;
}

TZYRMetaObjectDef* TZYRMetaObjectDefs::FindByObjectID(int32_t ObjectID) const {
  const int32_t i = IndexOfObjectID(ObjectID);
  return i < 0 ? nullptr : FItems[size_t(i)].get();
}

void TZYRMetaObjectDefs::Assign(const TZYRMetaObjectDefs& Source) {
  // Without this, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  FItems.reserve(Source.FItems.size());  // every cursor that opens a table copies its lists
  for (const auto& item : Source.FItems) {
    if (IndexOfName(item->GetName()) >= 0)
      throw EZYRException::CreateFmt(10424, "Duplicate field name %s", item->GetName());
    InternalAddCreated()->Assign(*item);
  }
}

int32_t TZYRMetaObjectDefs::ReadItemCount(os::TStream& Stream) const {
  const int64_t at = Stream.Position();
  const int32_t count = ReadStreamI32(Stream, 10159);
  // Measured after the count is read, so its own bytes are not counted as room for items.
  const int64_t left = Stream.Size() - Stream.Position();
  // Dividing avoids the overflow a product could have. With 100 bytes left and items of at least
  // 8, 100 / 8 gives 12, so a count of 13 is refused. A minimum of 0 leaves only the test for a
  // negative count.
  if (count < 0 || (MinItemStreamSize() > 0 && count > left / MinItemStreamSize()))
    throw EZYRException::CreateFmt(10159, "Invalid item count %d of %s in stream at position %d", count,
                                   ClassName(), at);
  return count;
}

void TZYRMetaObjectDefs::LoadFromStream(os::TStream& Stream) {
  Clear();
  LoadItems(Stream, ReadItemCount(Stream));
}

void TZYRMetaObjectDefs::SaveToStream(os::TStream& Stream) const {
  for (const auto& item : FItems) item->Validate();  // nothing is written for a collection that cannot be
  WriteStreamI32(Stream, GetCount(), 10158);
  SaveItems(Stream);
}

void TZYRMetaObjectDefs::SaveItems(os::TStream&) const {}

void TZYRMetaObjectDefs::LoadItems(os::TStream&, int32_t) {}

}  // namespace kv::engine
