// Materialisation of an operator's output into its result table: the
// columns from the visible fields, one index shared by ORDER BY and
// DISTINCT, the rows that pass the condition, DISTINCT and TOP, and the
// projection that shows the selected fields under their display names.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

// Flags, when given, runs parallel to Names and filters it. Names A, B, C with flags ASC, DESC,
// DESC and Flag DESC give "B;C".
std::string Joined(const std::vector<std::string>& Names, const std::vector<std::string>* Flags = nullptr,
                   const char* Flag = nullptr) {
  std::string list;
  for (size_t i = 0; i < Names.size(); ++i) {
    if (Flags != nullptr && (*Flags)[i] != Flag) continue;
    if (!list.empty()) list += ';';
    list += Names[i];
  }
  return list;
}

// TOP over an ordered result: every row is written first, then the window is
// copied out in the order the result shows.
bool DefersTop(int64_t TopRowCount, bool HasOrder) { return TopRowCount >= 0 && HasOrder; }

}  // namespace

// Compares a name only with those before it, so the first one keeps its form. ID, ID, ID becomes
// ID, ID_1, ID_2, and ID, ID, ID_1 becomes ID, ID_1, ID_1_1, since names already assigned count as
// taken.
void TZYRAO::MakeUniqueDisplayNames(std::vector<std::string>& DisplayNames) {
  // A column selected twice (or an alias that repeats a name) is shown
  // under a name of its own: the result's columns must differ.
  for (size_t i = 1; i < DisplayNames.size(); ++i) {
    const std::string base = DisplayNames[i];
    std::string name = base;
    for (int32_t n = 1;; ++n) {
      bool clash = false;
      for (size_t j = 0; j < i && !clash; ++j) clash = SameName(DisplayNames[j], name);
      if (!clash) break;
      name = base + "_" + std::to_string(n);
    }
    DisplayNames[i] = name;
  }
}

// Adds one column per visible field in field order, the order InsertRow and RelinkFieldsToResult
// count in. Names and DisplayNames follow the select list instead when there is one, and
// ApplyProjection later brings the columns into that order.
void TZYRAO::BuildResultFieldDefs(TZYRTable& Table, std::vector<std::string>& Names,
                                  std::vector<std::string>& DisplayNames) {
  TZYRAdvFieldDefs& columns = Table.GetAdvFieldDefs();
  const bool selected = FSelectedFields.Count() > 0;
  for (TZYRFieldLink& f : FFields) {
    if (f.Hidden) continue;
    if (selected) {
      std::string name = f.Name;
      for (int32_t n = 1; columns.IndexOf(name) >= 0; ++n) name = f.Name + "_" + std::to_string(n);
      // The field itself is renamed, so the names collected below match the columns of the table.
      f.Name = name;
    }
    TZYRAdvFieldDef& column = columns.AddFieldDef();
    column.Name = f.Name;
    // Values are copied as they are: a result column never numbers rows itself.
    column.DataType = IsAutoIncAdvancedType(f.DataType)
                          ? BaseTypeToAdvancedType(AdvancedTypeToBaseType(f.DataType))
                          : f.DataType;
    column.Size = f.Size;
    column.BlobCompressionAlgorithm = f.BLOBCompressionAlgorithm;
    column.BlobCompressionMode = f.BLOBCompressionMode;
    // Without a positive size the column keeps its default block size.
    if (f.BLOBBlockSize > 0) column.BlobBlockSize = f.BLOBBlockSize;
    if (!selected) {
      Names.push_back(f.Name);
      DisplayNames.emplace_back();
    }
  }
  for (int64_t k = 0; k < FSelectedFields.Count(); ++k) {
    const int32_t no = FSelectedFields[k];
    const TZYRFieldLink& f = FFields[static_cast<size_t>(no)];
    if (f.Hidden)
      throw EZYRException::CreateFmt(
          10312, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
          FTableName, f.Name, f.DisplayName, no);
    if (f.DisplayName.empty())
      throw EZYRException::CreateFmt(11499,
                                     "Error - empty field display name, table name = %s, field name = %s, field no = %d",
                                     FTableName, f.Name, no);
    Names.push_back(f.Name);
    DisplayNames.push_back(f.DisplayName);
  }
  MakeUniqueDisplayNames(DisplayNames);
}

void TZYRAO::SetUpTemporaryTable(TZYRTable& Table) {
  Table.SetInMemory(false);
  Table.SetTemporary(true);
  do {
    // Draws names until one is free, so that no existing table is touched.
    Table.SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
  } while (Table.GetExists());
}

// Needs FOrder. The three lists are built from the same field names, so the descending and
// case-insensitive ones are subsets of the index fields.
void TZYRAO::AddResultIndex(TZYRTable& Table) {
  TIndexDefs& indexes = Table.GetIndexDefs();
  std::string name;
  do {
    name = MakeUniqueName("TEMPORARY_TABLE_INDEX_");
  } while (indexes.IndexOf(name) >= 0);
  TIndexDef& index = indexes.Add(name, Joined(FOrder->FieldNames), 0);
  index.DescFields = Joined(FOrder->FieldNames, &FOrder->Directions, "DESC");
  index.CaseInsFields = Joined(FOrder->FieldNames, &FOrder->Cases, "NO_CASE");
}

// The index name is generated, so it is found by being the only one; any other count raises the
// caller's error code.
void TZYRAO::SelectSingleIndex(TZYRTable& Table, int32_t Code) {
  TIndexDefs& indexes = Table.GetIndexDefs();
  if (indexes.GetCount() != 1) throw EZYRException::CreateFmt(Code, "Invalid index count = %d", indexes.GetCount());
  const std::string name = indexes.GetItem(0).Name;  // the definitions are read again when the index changes
  Table.SetIndexName(name);
}

void TZYRAO::CreateResultTable(std::vector<std::string>& Names, std::vector<std::string>& DisplayNames) {
  TZYRTable& table = *FResultTable;
  table.GetFieldDefs().Clear();
  table.GetIndexDefs().Clear();
  table.GetAdvFieldDefs().Clear();
  BuildResultFieldDefs(table, Names, DisplayNames);
  // A TOP over an ordered result first fills a temporary table; its window
  // goes to the INTO table (TrimToTop).
  if (!FIntoTableName.empty() && !DefersTop(FTopRowCount, FOrder != nullptr)) {
    table.SetDatabaseName(FIntoInMemory ? std::string("MEMORY") : FIntoDatabaseName);
    table.SetInMemory(FIntoInMemory);
    table.SetTemporary(false);
    table.SetTableName(FIntoTableName);
  } else {
    SetUpTemporaryTable(table);
  }
  // The index is part of the definition and has to be there before CreateTable.
  if (FOrder) AddResultIndex(table);
  table.CreateTable();
  table.Open();
  // FillResultTable looks up duplicates by key while it writes, which needs the index active from
  // the start.
  if (FHasDistinct) SelectSingleIndex(table, 11388);
}

void TZYRAO::InsertRow(TZYRTable& Table) {
  Table.Append();
  TZYRVariant value;
  int32_t column = 0;
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    // Only visible fields have a column. With A hidden, B visible, C hidden and D visible, B goes
    // to column 0 and D to column 1.
    if (FFields[static_cast<size_t>(i)].Hidden) continue;
    GetFieldValue(value, i, true, true);
    Table.SetFieldValue(Table.GetField(column++), value);
    value.Clear();
  }
  Table.Post();
}

// Encodes the fields so that equal rows give equal strings. A null is a single 0 byte; a value is
// a 1 byte, its size and its data. The size keeps "ab", "c" apart from "a", "bc", and the leading
// byte keeps null apart from an empty value.
std::string TZYRAO::RowBytes(const std::vector<int32_t>& Fields) {
  std::string row;
  TZYRVariant value;
  for (int32_t no : Fields) {
    value.Clear();
    GetFieldValue(value, no, true, true);
    if (value.IsNull()) {
      row += '\0';
      continue;
    }
    const int type = AdvancedTypeToBaseType(FFields[static_cast<size_t>(no)].DataType);
    // Expressions may deliver another type than the field declares; converting first makes equal
    // values give equal bytes.
    if (value.DataType() != type) value.ConvertTo(type);
    const auto size = static_cast<uint32_t>(value.DataSize());
    row += '\1';
    row.append(reinterpret_cast<const char*>(&size), sizeof size);
    row.append(reinterpret_cast<const char*>(value.Buffer()), size);
  }
  return row;
}

// Decides how DISTINCT compares: with a BLOB or bytes field among the keys, whole row contents are
// compared instead of using the index lookup.
bool TZYRAO::AnyLargeObject(const std::vector<int32_t>& Fields) const {
  return std::any_of(Fields.begin(), Fields.end(), [&](int32_t No) {
    const uint8_t type = FFields[static_cast<size_t>(No)].DataType;
    return IsBLOBAdvancedType(type) || IsBytesAdvancedType(type);
  });
}

void TZYRAO::FillResultTable() {
  TZYRTable& table = *FResultTable;
  // DISTINCT: the fields of the shared index and their result columns.
  std::vector<int32_t> keyFields, keyColumns;
  if (FHasDistinct) {
    for (const std::string& name : FOrder->FieldNames) {
      const int32_t no = FindVisibleField(name);
      if (no < 0) throw EZYRException::CreateFmt(10323, "Cannot find field %s", name);
      int32_t column = 0;
      // A result column's number is the count of visible fields before it, the same count
      // InsertRow makes.
      for (int32_t i = 0; i < no; ++i) column += FFields[static_cast<size_t>(i)].Hidden ? 0 : 1;
      keyFields.push_back(no);
      keyColumns.push_back(column);
    }
  }
  const bool byBytes = FHasDistinct && AnyLargeObject(keyFields);
  std::unordered_set<std::string> seen;  // byBytes: the rows kept
  const bool deferTop = DefersTop(FTopRowCount, FOrder != nullptr);
  // With an order, TOP cannot cut here, since the first rows read need not be the first ones
  // shown; TrimToTop does it later.
  const bool top = FTopRowCount >= 0 && !deferTop;
  // Start rows count from 1, and smaller values mean the first row.
  const int64_t start = std::max<int64_t>(FTopStartRow, 1);
  int64_t kept = 0;     // rows that passed the condition and DISTINCT
  int64_t written = 0;  // rows of the result
  TZYRVariant value;
  First();
  if (!Eof()) RunSubQueries();
  for (; !Eof(); Next()) {
    // Tested before a row is examined, so TOP 0 writes nothing and no further rows are evaluated
    // once the window is full.
    if (top && written >= FTopRowCount) break;
    if (FCondition && !FCondition->GetValueAsBoolean()) continue;
    if (byBytes) {
      // Comes after the condition, so a rejected row cannot make a later, accepted one look like a
      // duplicate.
      if (!seen.insert(RowBytes(keyFields)).second) continue;
    } else if (FHasDistinct && !table.IsEmpty()) {
      table.SetKey();
      for (size_t k = 0; k < keyFields.size(); ++k) {
        GetFieldValue(value, keyFields[k], true, true);
        table.SetFieldValue(table.GetField(keyColumns[k]), value);
        value.Clear();
      }
      // A hit means an equal row has already been written, so this one is dropped.
      if (table.GotoKey()) continue;
    }
    // With start 3 and a TOP of 2, the first two kept rows are skipped, the third and fourth are
    // written, and the check at the loop's head then ends it.
    if (top && ++kept < start) continue;
    InsertRow(table);
    ++written;
  }
}

// Copies the requested window of the ordered table into a new table, which takes its place as the
// result.
void TZYRAO::TrimToTop() {
  TZYRTable& ordered = *FResultTable;
  // The index supplies the order in which the loop below meets the rows.
  SelectSingleIndex(ordered, 11385);
  auto window = std::make_unique<TZYRTable>(FEngine);
  // Only columns are taken over, no index; the window keeps its order by being written in it.
  window->GetAdvFieldDefs().Assign(ordered.GetAdvFieldDefs());
  if (!FIntoTableName.empty()) {
    window->SetDatabaseName(FIntoInMemory ? std::string("MEMORY") : FIntoDatabaseName);
    window->SetInMemory(FIntoInMemory);
    window->SetTableName(FIntoTableName);
  } else {
    SetUpTemporaryTable(*window);
  }
  window->CreateTable();
  window->Open();
  TZYRVariant value;
  const int64_t start = std::max<int64_t>(FTopStartRow, 1);
  int64_t row = 0;
  // row counts the rows passed so far. With start 3 and a TOP of 2, rows 3 and 4 are copied; at
  // row 4 the test reads 4 - 3 + 1 < 2 and stops. A TOP of 0 copies nothing.
  for (ordered.First(); !ordered.GetEof() && row - start + 1 < FTopRowCount; ordered.Next()) {
    if (++row < start) continue;
    window->Append();
    for (int32_t c = 0; c < ordered.GetFieldCount(); ++c) {
      ordered.GetFieldValue(ordered.GetField(c), value);
      window->SetFieldValue(window->GetField(c), value);
      value.Clear();
    }
    window->Post();
  }
  FResultTable = std::move(window);
  // The window has no index to select, so the flags that call for one are cleared.
  FUseResultIndex = false;
  FHasDistinct = false;
}

void TZYRAO::ApplyProjection(TZYRTable& Table, const std::vector<std::string>& Names,
                             const std::vector<std::string>& DisplayNames) {
  // After reopening, the table's columns are the selected fields in select-list order, which is
  // why the k-th selected field reads column k below.
  Table.Reopen(Names, DisplayNames);
  // The selected fields read their projected columns; the others read nothing now.
  for (TZYRFieldLink& f : FFields) {
    f.Expression.reset();
    f.SourceOperator = nullptr;
    f.SourceDataSet = nullptr;
    f.SourceFieldNo = -1;
  }
  for (int64_t k = 0; k < FSelectedFields.Count(); ++k) {
    TZYRFieldLink& f = FFields[static_cast<size_t>(FSelectedFields[k])];
    f.SourceDataSet = &Table;
    f.SourceFieldNo = static_cast<int32_t>(k);
  }
}

// Used when there is no select list. Visible fields now read the stored columns, and expressions
// are dropped because their values were written as plain data.
void TZYRAO::RelinkFieldsToResult() {
  int32_t column = 0;
  for (TZYRFieldLink& f : FFields) {
    if (f.Hidden) continue;
    f.SourceOperator = nullptr;
    f.SourceDataSet = FResultTable.get();
    f.SourceFieldNo = column++;
    f.IsExpression = false;
    f.IsAggregate = false;
    f.Expression.reset();
  }
}

// The order matters: TrimToTop replaces the table and must precede linking fields to it, and
// FResultBuilt is set before ResultFinished empties the caches. The children go last, once the
// result is linked and subclasses have let go of them.
void TZYRAO::FinishResultTable(const std::vector<std::string>& Names, const std::vector<std::string>& DisplayNames) {
  if (DefersTop(FTopRowCount, FOrder != nullptr)) TrimToTop();
  else if (FOrder && FUseResultIndex) SelectSingleIndex(*FResultTable, 11385);
  if (FSelectedFields.Count() > 0)
    ApplyProjection(*FResultTable, Names, DisplayNames);
  else
    RelinkFieldsToResult();
  FResultBuilt = true;
  ResultFinished();
  FLeft.reset();
  FRight.reset();
}

}  // namespace kv::engine::sql
