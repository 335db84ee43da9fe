#include "archive/DIRArray.h"

#include "archive/KBXException.h"
#include "archive/KBXNameCollation.h"

namespace kv::archive {

namespace {
const char* Cs(const std::string& s) { return s.c_str(); }
const std::string kEmpty;
}  // namespace

bool TDIRArray::NameLess::operator()(int32_t x, int32_t y) const {
  int c = KBXCompareNames(Cs(A->FItems[size_t(x)].Name), Cs(A->FItems[size_t(y)].Name));
  return c != 0 ? c < 0 : x < y;
}
bool TDIRArray::NameLess::operator()(int32_t x, const std::string& n) const {
  return KBXCompareNames(Cs(A->FItems[size_t(x)].Name), Cs(n)) < 0;
}
bool TDIRArray::NameLess::operator()(const std::string& n, int32_t y) const {
  return KBXCompareNames(Cs(n), Cs(A->FItems[size_t(y)].Name)) < 0;
}

bool TDIRArray::ParentLess::operator()(int32_t x, int32_t y) const {
  const auto& a = A->FItems[size_t(x)];
  const auto& b = A->FItems[size_t(y)];
  if (a.Parent != b.Parent) return a.Parent < b.Parent;
  int c = KBXCompareNames(Cs(a.Name), Cs(b.Name));
  return c != 0 ? c < 0 : x < y;
}
bool TDIRArray::ParentLess::operator()(int32_t x, const Probe& p) const {
  const auto& a = A->FItems[size_t(x)];
  if (a.Parent != p.Parent) return a.Parent < p.Parent;
  return KBXCompareNames(Cs(a.Name), Cs(p.Name)) < 0;
}
bool TDIRArray::ParentLess::operator()(const Probe& p, int32_t y) const {
  const auto& b = A->FItems[size_t(y)];
  if (p.Parent != b.Parent) return p.Parent < b.Parent;
  return KBXCompareNames(Cs(p.Name), Cs(b.Name)) < 0;
}

TDIRArray::TDIRArray() : FByName(NameLess{this}), FByParent(ParentLess{this}) {}

void TDIRArray::Clear() {
  FByName.clear();
  FByParent.clear();
  FItems.clear();
}

void TDIRArray::Index(int32_t Slot) {
  FByName.insert(Slot);
  FByParent.insert(Slot);
}

void TDIRArray::Unindex(int32_t Slot) {
  auto n = FByName.find(Slot);
  if (n == FByName.end())
    throw EKBXException("TDIRArray.UpdateItem - old name position not found. Position = " +
                        std::to_string(Slot) + ", ItemCount = " + std::to_string(Count()) +
                        ", FileName = \"" + FItems[size_t(Slot)].Name + "\"");
  auto p = FByParent.find(Slot);
  if (p == FByParent.end())
    throw EKBXException("TDIRArray.UpdateItem - old parentID position not found. Position = " +
                        std::to_string(Slot) + ", ItemCount = " + std::to_string(Count()) +
                        ", ParentID = " + std::to_string(FItems[size_t(Slot)].Parent));
  FByName.erase(n);
  FByParent.erase(p);
}

int32_t TDIRArray::Append(const TKBXDirEntry& Entry) {
  FItems.push_back(Entry);
  int32_t slot = Count() - 1;
  if (!Entry.Deleted) Index(slot);
  return slot;
}

void TDIRArray::UpdateItem(int32_t Slot, const TKBXDirEntry& Entry) {
  if (!Valid(Slot))
    throw EKBXException("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(Slot));
  if (!FItems[size_t(Slot)].Deleted) Unindex(Slot);
  FItems[size_t(Slot)] = Entry;
  if (!Entry.Deleted) Index(Slot);
}

const TKBXDirEntry& TDIRArray::ReadItem(int32_t Slot) const {
  if (!Valid(Slot))
    throw EKBXException("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(Slot));
  return FItems[size_t(Slot)];
}

bool TDIRArray::NameExists(const std::string& Name) const {
  return FByName.find(Name) != FByName.end();
}

int32_t TDIRArray::Find(int32_t Parent, const std::string& Name) const {
  auto it = FByParent.find(Probe{Parent, Name});
  return it == FByParent.end() ? -1 : *it;
}

std::vector<int32_t> TDIRArray::Children(int32_t Parent) const {
  std::vector<int32_t> out;
  auto it = FByParent.lower_bound(Probe{Parent, kEmpty});
  for (; it != FByParent.end() && FItems[size_t(*it)].Parent == Parent; ++it) out.push_back(*it);
  return out;
}

}  // namespace kv::archive
