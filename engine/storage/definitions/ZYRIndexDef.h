// TZYRIndexDef: one B-tree index of a table: whether its keys are unique and
// whether it is the primary index, its key columns (most significant first)
// and the page of its root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

// One key column: the field's name and how the column orders.
class TZYRIndexColumn {
 public:
  const std::string& GetFieldName() const { return FFieldName; }
  // Raises 10239 for a name longer than MaxObjectNameLength.
  void SetFieldName(std::string_view Name);
  bool GetDescending() const { return FDescending; }
  void SetDescending(bool V) { FDescending = V; }
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool V) { FCaseInsensitive = V; }

  void Assign(const TZYRIndexColumn& Source);
  // uint8 name length, the name, uint8 descending, uint8 case-insensitive.
  void LoadFromStream(os::TStream& Stream);
  void SaveToStream(os::TStream& Stream) const;

 private:
  std::string FFieldName;        // at most MaxObjectNameLength bytes
  bool FDescending = false;      // descending order
  bool FCaseInsensitive = false; // strings compare without regard to case
};

class TZYRIndexDef : public TZYRMetaObjectDef {
 public:
  // The only index structure: the B-tree.
  static constexpr uint8_t BTreeIndexKind = 0;

  // Copies kind, flags, root page, the temporary flag and every column.
  void Assign(const TZYRMetaObjectDef& Source) override;
  // Meta object; uint8 kind, uint8 unique, uint8 primary, int32 column count,
  // int32 root page; the columns. An index read is never temporary.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;
  void Validate() const override;

  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  // A position outside the list raises the platform range error.
  TZYRIndexColumn& GetColumn(int32_t N);
  const TZYRIndexColumn& GetColumn(int32_t N) const;
  // Growing appends empty columns, shrinking frees the columns from N on.
  void SetColumnCount(int32_t N);

  uint8_t GetIndexKind() const { return FIndexKind; }
  bool GetUnique() const { return FUnique; }
  void SetUnique(bool V) { FUnique = V; }
  bool GetPrimary() const { return FPrimary; }
  void SetPrimary(bool V) { FPrimary = V; }
  int32_t GetRootPage() const { return FRootPage; }
  void SetRootPage(int32_t V) { FRootPage = V; }
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool V) { FTemporary = V; }

 private:
  uint8_t FIndexKind = BTreeIndexKind;
  bool FUnique = false;        // no two records with equal keys
  bool FPrimary = false;       // the table's primary index
  std::vector<std::unique_ptr<TZYRIndexColumn>> FColumns;  // most significant first
  int32_t FRootPage = -1;      // -1: the tree has no pages yet
  bool FTemporary = false;     // lives only while the table is open; never stored
};

}  // namespace kv::engine
