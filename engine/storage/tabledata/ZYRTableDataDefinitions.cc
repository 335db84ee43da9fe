// TZYRTableData, the definitions: the create-table checks, installing field,
// constraint and sequence definitions, and the sequences' stream form.
//
// An install checks what it is given and builds the new manager aside; the
// old one is replaced only when the new one is complete, so a refused
// install leaves the table as it was.
#include <cctype>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreeKeyRef.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

// Upper case for messages: ASCII letters only, so UTF-8 text stays whole.
std::string UpperName(std::string_view Name) {
  std::string s(Name);
  // Works byte by byte: 'b' (98) becomes 98 - 97 + 65 = 66, 'B', while bytes of multi-byte
  // characters lie outside a to z and pass through, so "naïve" gives "NAïVE".
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Fewest bytes of one sequence's stream: meta object (name length, id), base
// type, four 64-bit values, cycled flag.
constexpr int64_t kMinSequenceStreamSize = 1 + 4 + 1 + 4 * 8 + 1;

// Shared by ValidateDefinitions and SetFieldDefs, so an install that skips the full check still
// refuses a BLOB field with a zero or negative block size. Fields of other types may hold any
// block size.
void CheckBLOBBlockSizes(const TZYRFieldDefs& Fields) {
  for (int32_t i = 0; i < Fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *Fields.GetItem(i);
    if (IsBLOBType(f.GetBaseType()) && f.GetBLOBBlockSize() <= 0)
      throw EZYRException::CreateFmt(10421, "BLOB block size should be > 0 for field %s", f.GetName());
  }
}

}  // namespace

void TZYRTableData::ValidateFieldDefs(const TZYRFieldDefs& FieldDefs) const {
  if (FieldDefs.GetCount() == 0)
    throw EZYRException::CreateFmt(11429, "Cannot create table '%s'. No fields were defined", FTableName);
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const std::string& name = FieldDefs.GetItem(i)->GetName();
    if (name.empty())
      throw EZYRException::CreateFmt(11432, "Cannot create table '%s'. Unnamed fields are not allowed", FTableName);
    // The lookup by name gives the first match, so a repeat shows as a smaller index: with A, B, A
    // the third field (i = 2) finds 0 and is reported. The empty name is ruled out before this.
    if (FieldDefs.IndexOfName(name) != i)
      throw EZYRException::CreateFmt(11430, "Cannot create table '%s'. Duplicate field name '%s'", FTableName,
                                     UpperName(name));
  }
}

void TZYRTableData::ValidateIndexDefs(const TZYRIndexDefs& IndexDefs) const {
  // Primary indexes are counted over the whole list and judged after the loop, so a naming or
  // column error in any index is reported first. No primary index at all is accepted.
  int32_t primaries = 0;
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    const TZYRIndexDef& index = *IndexDefs.GetItem(i);
    if (index.GetName().empty())
      throw EZYRException::CreateFmt(11433, "Cannot create table '%s'. Unnamed indexes are not allowed", FTableName);
    if (index.GetColumnCount() == 0)
      throw EZYRException::CreateFmt(11434, "Cannot create table '%s'. No fields defined in index '%s'", FTableName,
                                     index.GetName());
    if (IndexDefs.IndexOfName(index.GetName()) != i)
      throw EZYRException::CreateFmt(11428, "Cannot create table '%s'. Duplicate index name '%s'", FTableName,
                                     index.GetName());
    if (index.GetPrimary()) ++primaries;
  }
  if (primaries > 1)
    throw EZYRException::CreateFmt(
        11427, "Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed",
        FTableName);
}

void TZYRTableData::ValidateConstraintDefs(const TZYRConstraintDefs& ConstraintDefs) const {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const std::string& name = ConstraintDefs.GetItem(i)->GetName();
    // Unnamed constraints pass, however many there are, because NameConstraints runs on the copied
    // definitions later. Only names given by the caller can clash here.
    if (!name.empty() && ConstraintDefs.IndexOfName(name) != i)
      throw EZYRException::CreateFmt(11431, "Cannot create table '%s'. Duplicate constraint name '%s'", FTableName,
                                     name);
  }
}

// A dry run of the installs that changes nothing in the table. The cheap name checks come first,
// then the trial on local copies, which are thrown away at the end.
void TZYRTableData::ValidateDefinitions(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                                        const TZYRConstraintDefs& ConstraintDefs) const {
  ValidateFieldDefs(FieldDefs);
  ValidateIndexDefs(IndexDefs);
  ValidateConstraintDefs(ConstraintDefs);
  // Then everything the installs would refuse half-way, on copies: field
  // types and sizes, the record layout, the index keys (and, in this table's
  // store, their fit on a page) and what the constraints refer to.
  CheckBLOBBlockSizes(FieldDefs);
  // The layout is calculated inside the definitions, so it needs a copy; the caller's list is
  // const and stays as given.
  TZYRFieldDefs fields;
  fields.Assign(FieldDefs);
  for (int32_t i = 0; i < fields.GetCount(); ++i) fields.GetItem(i)->Validate();
  fields.CalcRecordLayout();
  // The cast is there only because GetPageManager is not const. A null result means there are no
  // pages to fit keys on, and the size test below is skipped.
  TZYRPageManager* pages = const_cast<TZYRTableData*>(this)->GetPageManager();
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    const TZYRIndexDef& index = *IndexDefs.GetItem(i);
    TZYRBTreeKeyRef keyRef;
    // Runs for temporary indexes too, so their keys are checked against the fields even though
    // they skip the page test.
    keyRef.Init(index, &fields);
    if (pages != nullptr && !index.GetTemporary()) {
      TZYRBTreeIndex fits(*pages, std::move(keyRef));  // raises when the key leaves too few entries per page
    }
  }
  // The constraints go through what SetConstraintDefs does with them.
  TZYRBaseConstraintManager constraints(nullptr);
  // This manager is built without a table, so each constraint is resolved against the field copy
  // and the proposed indexes instead of whatever the table has installed now.
  TZYRConstraintDefs& c = constraints.GetConstraintDefs();
  c.Assign(ConstraintDefs);
  c.SetTableName(FTableName);
  for (int32_t i = 0; i < c.GetCount(); ++i) TZYRBaseConstraintManager::ResolveConstraint(*c.GetItem(i), &fields, &IndexDefs);
  constraints.NameConstraints();
}

void TZYRTableData::AssignObjectIDs(TZYRMetaObjectDefs& Defs) {
  // Without a database there is no source of ids, and the definitions keep the ones they came
  // with. Otherwise each id is replaced, including one already set, so callers pass their own copy
  // and not the list they were given.
  if (FDatabaseData == nullptr) return;
  for (int32_t i = 0; i < Defs.GetCount(); ++i) Defs.GetItem(i)->SetObjectID(FDatabaseData->NewObjectID());
}

void TZYRTableData::SetFieldDefs(const TZYRFieldDefs& FieldDefs) {
  CheckBLOBBlockSizes(FieldDefs);
  auto manager = std::make_unique<TZYRBaseFieldManager>(this, FSequenceManager.get());
  TZYRFieldDefs& fields = manager->GetFieldDefs();
  fields.Assign(FieldDefs);
  AssignObjectIDs(fields);
  fields.CalcRecordLayout();
  bool hasBLOBs = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i) hasBLOBs |= IsBLOBType(fields.GetItem(i)->GetBaseType());
  // Members change only from here on, after the steps that can raise. The BLOB flag is gathered
  // beforehand so that it switches together with the fields it describes.
  FFieldManager = std::move(manager);
  FHasBLOBFields = hasBLOBs;
  FDropped = false;
}

// The order matters: the field manager is handed the sequence manager when it is built,
// constraints are resolved against fields and indexes, and the auto-increment sequences are made
// from the installed fields, into which their ids are written.
void TZYRTableData::InstallDefinitions(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                                       const TZYRConstraintDefs& ConstraintDefs, bool WithSequences) {
  if (WithSequences) CreateSequenceManager();
  SetFieldDefs(FieldDefs);
  CreateIndexManager(IndexDefs);
  SetConstraintDefs(ConstraintDefs);
  if (WithSequences) CreateAutoIncSequences();
}

void TZYRTableData::SetConstraintDefs(const TZYRConstraintDefs& ConstraintDefs) {
  // The test relies on the order of the kind constants: any kind numbered above ctForeignKeyAction
  // is refused before anything is built.
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i)
    if (ConstraintDefs.GetItem(i)->GetKind() > ctForeignKeyAction) throw EZYRException(30040, "Not implemented yet");
  auto manager = std::make_unique<TZYRBaseConstraintManager>(this);
  TZYRConstraintDefs& constraints = manager->GetConstraintDefs();
  constraints.Assign(ConstraintDefs);
  AssignObjectIDs(constraints);
  constraints.SetTableName(FTableName);
  manager->ResolveAll();
  manager->NameConstraints();
  FConstraintManager = std::move(manager);
}

void TZYRTableData::CreateSequenceManager() {
  FSequenceManager = std::make_unique<TZYRBaseSequenceManager>(FDatabaseData);
  // The field manager holds a plain pointer to the sequence manager, and the assignment above has
  // just destroyed the old one, so an existing field manager must be pointed at the new one.
  if (FFieldManager) FFieldManager->SetSequenceManager(FSequenceManager.get());
}

// Appends one sequence per auto-increment field and does not clear the list first, so it expects a
// fresh manager, as InstallDefinitions provides.
void TZYRTableData::CreateAutoIncSequences() {
  if (!FSequenceManager) throw EZYRException(10015, "Nil pointer occured");
  TZYRFieldDefs& fields = GetFieldDefs();
  TZYRSequenceDefs& sequences = FSequenceManager->GetSequenceDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    TZYRFieldDef& f = *fields.GetItem(i);
    if (!f.IsAutoInc()) continue;
    const std::string name = FSequenceManager->MakeSequenceName(true, f.GetName(), FTableName);
    TZYRSequenceDef& s = *sequences.AddSequenceDef();
    s.SetName(name);
    if (FDatabaseData) s.SetObjectID(FDatabaseData->NewObjectID());
    s.SetBaseType(f.GetBaseType());
    s.SetMinimumValue(f.GetMinimumValue());
    s.SetMaximumValue(f.GetMaximumValue());
    s.SetLastValue(f.GetInitialValue());
    s.SetIncrement(f.GetIncrement());
    s.SetCycled(f.GetCycled());
    // This id is the field's only link to its sequence, and SaveSequences looks the sequence up by
    // it, so it is copied after the id is assigned above.
    f.SetSequenceObjectID(s.GetObjectID());
  }
}

// Writes the count and then the sequences in field order. Only sequences belonging to
// auto-increment fields are written; with no such field the stream holds just a zero count.
void TZYRTableData::SaveSequences(os::TStream& Stream) {
  if (!FSequenceManager) throw EZYRException(10015, "Nil pointer occured");
  const TZYRFieldDefs& fields = GetFieldDefs();
  int32_t count = 0;
  for (int32_t i = 0; i < fields.GetCount(); ++i) count += fields.GetItem(i)->IsAutoInc() ? 1 : 0;
  // Every sequence is looked up before the first byte is written.
  std::vector<const TZYRSequenceDef*> sequences;
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (fields.GetItem(i)->IsAutoInc())
      sequences.push_back(&FSequenceManager->GetSequence(fields.GetItem(i)->GetSequenceObjectID()));
  WriteStreamI32(Stream, count, 10205);
  for (const TZYRSequenceDef* s : sequences) s->SaveToStream(Stream);
}

void TZYRTableData::LoadSequences(os::TStream& Stream) {
  if (!FSequenceManager) throw EZYRException(10015, "Nil pointer occured");
  // Taken before the count is read, so the error names the place where the count itself stands.
  const int64_t at = Stream.Position();
  const int32_t count = ReadStreamI32(Stream, 10218);
  const int64_t left = Stream.Size() - Stream.Position();
  // Bounds the count by what the stream could hold before anything is allocated. The minimum is 39
  // bytes, so with 100 bytes left at most 100 / 39 = 2 sequences are accepted and a count of 3
  // raises. Dividing, instead of multiplying the count, also rules out overflow.
  if (count < 0 || count > left / kMinSequenceStreamSize)
    throw EZYRException::CreateFmt(10218, "Invalid item count %d of %s in stream at position %d", count,
                                   "TZYRSequenceDefs", at);
  // Read into a local list first, so a stream that fails part-way leaves the manager's sequences
  // as they were. The final Assign replaces them, and the fields' sequence ids are not touched
  // here.
  TZYRSequenceDefs loaded;
  for (int32_t i = 0; i < count; ++i) loaded.AddSequenceDef()->LoadFromStream(Stream);
  FSequenceManager->GetSequenceDefs().Assign(loaded);
}

}  // namespace kv::engine
