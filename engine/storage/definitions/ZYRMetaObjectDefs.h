// TZYRMetaObjectDefs: an ordered list of owned schema definitions (positions
// matter: the field order is the record order), looked up by name (without
// regard to case) and by object id, copied and streamed. TZYRMetaObjectDefsOf
// gives a collection of one kind of definition its typed access; the
// collections themselves are TZYRFieldDefs, TZYRIndexDefs, TZYRSequenceDefs
// and TZYRConstraintDefs.
//
// Collection stream: int32 item count, then the descendant's items. A count
// is checked against the bytes left before anything is read for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

class TZYRMetaObjectDefs {
 public:
  TZYRMetaObjectDefs() = default;
  TZYRMetaObjectDefs(const TZYRMetaObjectDefs&) = delete;
  TZYRMetaObjectDefs& operator=(const TZYRMetaObjectDefs&) = delete;
  virtual ~TZYRMetaObjectDefs() = default;

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // A position outside the list raises the platform range error.
  TZYRMetaObjectDef* GetItem(int32_t N) const;

  // Creates an item of the collection's kind and appends it; the base raises
  // 30339 "The method '%s' not overrided in class '%s'".
  virtual TZYRMetaObjectDef* InternalAddCreated();
  // Clears, reads the count and the items.
  virtual void LoadFromStream(os::TStream& Stream);
  // Validates every item, then writes the count and the items.
  virtual void SaveToStream(os::TStream& Stream) const;
  // Clears and copies every item of Source in order; an item whose name is
  // already present raises 10424 "Duplicate field name %s" (the items before it stay).
  virtual void Assign(const TZYRMetaObjectDefs& Source);
  // Frees item N and removes it.
  virtual void Delete(int32_t N);
  virtual void Move(int32_t From, int32_t To);
  virtual void Clear();

  // First position whose name equals Name without regard to case, -1 when none.
  int32_t IndexOfName(std::string_view Name) const;
  TZYRMetaObjectDef* FindByName(std::string_view Name) const;
  int32_t IndexOfObjectID(int32_t ObjectID) const;
  TZYRMetaObjectDef* FindByObjectID(int32_t ObjectID) const;

 protected:
  // Typed collections expose these for their own item class only.
  int32_t AddObject(std::unique_ptr<TZYRMetaObjectDef> Item);
  void InsertObject(int32_t N, std::unique_ptr<TZYRMetaObjectDef> Item);
  // Frees item N and puts Item in its place.
  void SetObject(int32_t N, std::unique_ptr<TZYRMetaObjectDef> Item);

  // Called after every change of the list, for collections that keep flags about their items.
  virtual void ItemsChanged() {}
  // The class name in messages.
  virtual const char* ClassName() const { return "TZYRMetaObjectDefs"; }
  // Fewest bytes one item's stream takes: a count that the bytes left cannot hold is refused.
  virtual int64_t MinItemStreamSize() const { return 0; }
  // The items of the stream form; the base writes and reads none.
  virtual void SaveItems(os::TStream& Stream) const;
  virtual void LoadItems(os::TStream& Stream, int32_t Count);
  // Reads the count (code 10159) and checks it against the bytes left.
  int32_t ReadItemCount(os::TStream& Stream) const;

 private:
  void CheckPosition(int32_t N, int32_t Last) const;

  std::vector<std::unique_ptr<TZYRMetaObjectDef>> FItems;  // owned, in collection order
};

// A collection of definitions of class T.
template <class T>
class TZYRMetaObjectDefsOf : public TZYRMetaObjectDefs {
 public:
  T* GetItem(int32_t N) const { return static_cast<T*>(TZYRMetaObjectDefs::GetItem(N)); }
  T* FindByName(std::string_view Name) const { return static_cast<T*>(TZYRMetaObjectDefs::FindByName(Name)); }
  T* FindByObjectID(int32_t ObjectID) const {
    return static_cast<T*>(TZYRMetaObjectDefs::FindByObjectID(ObjectID));
  }
  // Appends Item and returns its position.
  int32_t AddItem(std::unique_ptr<T> Item) { return AddObject(std::move(Item)); }
  void Insert(int32_t N, std::unique_ptr<T> Item) { InsertObject(N, std::move(Item)); }
  void SetItem(int32_t N, std::unique_ptr<T> Item) { SetObject(N, std::move(Item)); }
};

}  // namespace kv::engine
