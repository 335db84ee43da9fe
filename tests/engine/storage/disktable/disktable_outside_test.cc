// Disk tables attacked from outside: definition files patched byte by byte
// and cut short, extreme schemas, and cursors used against the table's
// lifetime. Every refusal is an engine error; nothing crashes, hangs or
// allocates without bound, and the other tables stay as they were.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/definitions/ZYRConstraintDefField.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "tests/support/DiskTableOutsideSupport.h"
#include "tests/support/Sanitizers.h"

#if KV_ASAN
// A damaged count must never turn into a huge allocation: one above 256 MiB
// ends the test program.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }
#endif

namespace kv::engine::outside {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

const std::vector<TFieldShape> kNotesFields = {
    {"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Stamp", aftDateTime}, {"Count", aftInteger}, {"Body", aftMemo}};
const std::vector<TIndexShape> kNotesIndexes = {{"PK", {"ID"}, true}, {"ByTitleCount", {"Title", "Count"}}};

std::unique_ptr<TZYRConstraintDefs> NotesConstraints() {
  auto defs = std::make_unique<TZYRConstraintDefs>();
  defs->AddNotNull()->SetField("Title");
  TZYRConstraintDefCheck* count = defs->AddCheck();
  count->SetField("Count");
  count->GetMinValue().SetAsInteger(-5);
  count->GetMaxValue().SetAsInteger(1000000);
  TZYRConstraintDefCheck* title = defs->AddCheck();
  title->SetField("Title");
  title->GetMinValue().SetAsString("a");
  return defs;
}

// The stored fields of Notes, with default values streamed beside them.
std::unique_ptr<TZYRFieldDefs> NotesFields() {
  auto defs = MakeFields(kNotesFields);
  defs->FindByName("Count")->GetDefaultValue().SetAsInteger(7);
  defs->FindByName("Title")->GetDefaultValue().SetAsString("untitled");
  return defs;
}

// The stored bytes of one of the table's two definition files.
enum class TDefFile { Metadata, MostUpdated };

std::vector<uint8_t> ReadDefFile(TConnection& C, const TZYRTableListRecord& R, TDefFile F) {
  TZYRDiskPageManager* store = C.Data.GetDiskPageManager();
  if (F == TDefFile::Metadata) {
    TZYRMemoryStream stream;
    TZYRTableMetadataFile(store).ReadToStream(SystemSessionID, R.GetMetadataPage(), stream);
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.Seek(0, os::soBeginning);
    stream.Read(bytes.data(), int64_t(bytes.size()));
    return bytes;
  }
  TZYRTableMostUpdatedFile most(store);
  most.OpenFile(R.GetMostUpdatedPage(), false);
  most.ReadFile(SystemSessionID);
  return std::vector<uint8_t>(most.GetBuffer(), most.GetBuffer() + most.GetSize());
}

void WriteDefFile(TConnection& C, const TZYRTableListRecord& R, TDefFile F, const std::vector<uint8_t>& Bytes) {
  TZYRDiskPageManager* store = C.Data.GetDiskPageManager();
  if (F == TDefFile::Metadata) {
    TZYRMemoryStream stream;
    stream.Write(Bytes.data(), int64_t(Bytes.size()));
    stream.Seek(0, os::soBeginning);
    TZYRTableMetadataFile(store).WriteFromStream(SystemSessionID, R.GetMetadataPage(), stream);
  } else {
    TZYRTableMostUpdatedFile most(store);
    most.OpenFile(R.GetMostUpdatedPage(), false);
    most.ReadFile(SystemSessionID);
    most.SetBufferSize(int32_t(Bytes.size()));
    if (!Bytes.empty()) std::memcpy(most.GetBuffer(), Bytes.data(), Bytes.size());
    most.WriteFile(SystemSessionID);
  }
  store->ApplyChanges(SystemSessionID);
}

// Creates Notes through Cursor, opens it there and inserts Rows rows.
TZYRDiskTableData& CreateNotes(TConnection& C, TCursorDouble& Cursor, int Rows) {
  TZYRDiskTableData& t = C.Table(Cursor);
  t.CreateTable(&Cursor, *NotesFields(), *MakeIndexes(kNotesIndexes), *NotesConstraints());
  t.OpenTable(&Cursor);
  Cursor.Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, Cursor, 0, Rows);
  return t;
}

// Opens, reads and closes the table: 0 when it opened, else the engine
// error. Anything but an engine error fails the test.
int32_t OpenOutcome(TConnection& C, const std::string& Name, bool Exclusive) {
  int32_t code = 0;
  try {
    code = NativeErrorOf([&] { ReadState(C, Name, Exclusive); });
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    code = -1;
  }
  auto cursor = C.Cursor(Name);
  TZYRDiskTableData& t = C.Table(*cursor);
  EXPECT_FALSE(t.IsStructureLoaded());
  EXPECT_EQ(t.GetCursorCount(), 0);
  EXPECT_EQ(C.Data.GetTableLocksManager()->GetItemCount(), 0);  // no table lock kept
  return code;
}

TEST(DiskTableOutside, PatchedAndCutDefinitionFilesAreRefusedOrReadSafely) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  for (const std::string name : {"Notes", "Other"}) {
    auto cursor = c.Cursor(name);
    TZYRDiskTableData& t = CreateNotes(c, *cursor, 3);
    t.CloseTable(cursor.get());
  }
  const TTableState other = ReadState(c, "Other");
  auto cursor = c.Cursor("Notes");
  const TZYRTableListRecord record = c.Table(*cursor).GetTableListRecord();

  for (TDefFile f : {TDefFile::Metadata, TDefFile::MostUpdated}) {
    const std::vector<uint8_t> original = ReadDefFile(c, record, f);
    ASSERT_GT(original.size(), 20u);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> variants;
    for (size_t n = 0; n < original.size(); ++n)
      variants.push_back({"cut to " + std::to_string(n), std::vector<uint8_t>(original.begin(), original.begin() + n)});
    for (size_t at = 0; at < original.size(); ++at)
      for (int how = 0; how < 4; ++how) {  // zero, negative and huge counts and sizes, one bit off
        std::vector<uint8_t> v = original;
        const uint8_t values[] = {0x00, 0xFF, 0x7F, uint8_t(original[at] ^ 0x01)};
        v[at] = values[how];
        if (v != original) variants.push_back({"byte " + std::to_string(at) + " = " + std::to_string(v[at]), v});
      }
    for (const auto& [what, bytes] : variants) {
      SCOPED_TRACE(std::string(f == TDefFile::Metadata ? "metadata " : "most-updated ") + what);
      if (NativeErrorOf([&, &bytes = bytes] { WriteDefFile(c, record, f, bytes); }) != 0) continue;  // not storable at all
      OpenOutcome(c, "Notes", false);
      OpenOutcome(c, "Notes", true);
      if (::testing::Test::HasFailure()) break;
    }
    WriteDefFile(c, record, f, original);
    EXPECT_EQ(OpenOutcome(c, "Notes", false), 0);
  }
  EXPECT_EQ(ReadState(c, "Other"), other);
}


// Definitions that are well formed byte by byte but wrong as a whole: two
// fields of one name, an index over a field that does not exist, a name
// made empty. Opening them is refused, or the table works: rows go in and
// its indexes stay sound.
TEST(DiskTableOutside, InconsistentDefinitionsAreRefusedOrWork) {
  struct TPatch {
    std::string What;
    TDefFile File;
    std::string From, To;  // From in the file becomes To
  };
  const std::vector<TPatch> patches = {
      {"two fields named Title", TDefFile::Metadata, std::string("\x05") + "Count", std::string("\x05") + "Title"},
      {"two fields named ID", TDefFile::Metadata, std::string("\x05") + "Title", std::string("\x02") + "ID"},
      {"index over a missing field", TDefFile::MostUpdated, std::string("\x05") + "Count", std::string("\x05") + "Nope!"},
      {"empty field name", TDefFile::Metadata, std::string("\x05") + "Count", std::string(1, '\0')},
      {"empty index column", TDefFile::MostUpdated, std::string("\x05") + "Title", std::string(1, '\0')},
      {"300-byte field name", TDefFile::Metadata, std::string("\x05") + "Count", "\xFF" + std::string(300, 'n')},
      {"NOT NULL on a missing field", TDefFile::Metadata, std::string("\x05") + "Title", std::string("\x05") + "Nope!"},
  };
  for (const TPatch& p : patches) {
    SCOPED_TRACE(p.What);
    ScratchDir dir;
    const std::string file = dir.File("organizer.adb");
    CreateDatabase(file);
    TConnection c(file);
    for (const std::string name : {"Notes", "Other"}) {
      auto cursor = c.Cursor(name);
      c.Table(*cursor).CreateTable(cursor.get(), *NotesFields(), *MakeIndexes(kNotesIndexes), *NotesConstraints());
    }
    const TTableState other = ReadState(c, "Other");
    auto cursor = c.Cursor("Notes");
    TZYRDiskTableData& t = c.Table(*cursor);
    const TZYRTableListRecord record = t.GetTableListRecord();
    std::vector<uint8_t> bytes = ReadDefFile(c, record, p.File);
    // The last match: index columns and the NOT NULL field follow the definitions that name them first.
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = p.What.find("NOT NULL") != std::string::npos || p.File == TDefFile::MostUpdated
                          ? text.rfind(p.From)
                          : text.find(p.From);
    ASSERT_NE(at, std::string::npos);
    bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + p.From.size()));
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), p.To.begin(), p.To.end());
    WriteDefFile(c, record, p.File, bytes);
    const int32_t code = OpenOutcome(c, "Notes", false);
    if (code == 0) {
      try {
        const int32_t inserted = NativeErrorOf([&] {
          t.OpenTable(cursor.get());
          cursor->Setup(t.TZYRTableData::GetFieldDefs());
          try {
            InsertRows(t, *cursor, 0, 4);
          } catch (...) {
            t.CloseTable(cursor.get());
            throw;
          }
          t.CloseTable(cursor.get());
        });
        if (inserted == 0) {
          EXPECT_EQ(ReadState(c, "Notes").Rows, 4);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "not an engine error: " << e.what();
      }
      EXPECT_FALSE(t.IsStructureLoaded());
    }
    EXPECT_EQ(ReadState(c, "Other"), other);
  }
}

// Definition changes that must be refused leave the table as it was, in
// memory and in the file: same definitions, rows, index entries and pages.
TEST(DiskTableOutside, RefusedChangesLeaveTheTableAsItWas) {
  const std::string longName(255, 'L');
  auto index = [](const std::string& Name, std::vector<std::string> Fields, bool Unique) {
    auto def = std::make_shared<TZYRIndexDef>();
    def->SetName(Name);
    def->SetUnique(Unique);
    def->SetColumnCount(int32_t(Fields.size()));
    for (size_t i = 0; i < Fields.size(); ++i) def->GetColumn(int32_t(i)).SetFieldName(Fields[i]);
    return def;
  };
  struct TRefusal {
    std::string What;
    std::function<void(TZYRDiskTableData&, TCursorDouble&)> Run;
  };
  const std::vector<TRefusal> refusals = {
      {"rename a field onto another", [](auto& T, auto& C) { T.RenameField(&C, "Count", "title"); }},
      {"rename a missing field", [](auto& T, auto& C) { T.RenameField(&C, "Nope", "Other"); }},
      {"rename a field to nothing", [](auto& T, auto& C) { T.RenameField(&C, "Count", ""); }},
      {"rename a field to 256 bytes", [](auto& T, auto& C) { T.RenameField(&C, "Count", std::string(256, 'x')); }},
      {"rename an indexed field", [](auto& T, auto& C) { T.RenameField(&C, "Title", "Heading"); }},
      {"index over a missing field",
       [&](auto& T, auto& C) { T.AddIndex(*index("ByNope", {"Count", "Nope"}, false), &C); }},
      {"delete a missing index", [](auto& T, auto& C) { T.DeleteIndex(987654, &C); }},
  };
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  auto cursor = c.Cursor("Notes", true);
  TZYRDiskTableData& t = CreateNotes(c, *cursor, 3);
  InsertRows(t, *cursor, 0, 3);  // every Title twice
  t.CloseTable(cursor.get());
  const TTableState before = ReadState(c, "Notes");
  const int32_t usedBefore = c.UsedPages();
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.What);
    t.OpenTable(cursor.get());
    try {
      EXPECT_NE(NativeErrorOf([&] { r.Run(t, *cursor); }), 0);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what();
    }
    TTableState inMemory;
    for (int32_t i = 0; i < t.TZYRTableData::GetFieldDefs().GetCount(); ++i)
      inMemory.Fields.push_back(t.TZYRTableData::GetFieldDefs().GetItem(i)->GetName());
    for (int32_t i = 0; i < t.GetIndexDefs().GetCount(); ++i) inMemory.Indexes.push_back(t.GetIndexDefs().GetItem(i)->GetName());
    EXPECT_EQ(inMemory.Fields, before.Fields);
    EXPECT_EQ(inMemory.Indexes, before.Indexes);
    t.CloseTable(cursor.get());
    EXPECT_EQ(ReadState(c, "Notes"), before);
    EXPECT_EQ(c.UsedPages(), usedBefore);
  }
  // Renames of the table: onto another table's name refused, long and
  // non-ASCII names and a change of letter case kept.
  auto other = c.Cursor("Other");
  c.Table(*other).CreateTable(other.get(), *MakeFields(kNotesFields), {}, TZYRConstraintDefs());
  EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(cursor.get(), "OTHER"); }), 11490);
  EXPECT_NE(NativeErrorOf([&] { t.RenameTable(cursor.get(), std::string(256, 'n')); }), 0);
  // 255 bytes fit a table name but not the references of its constraints
  // that name the table: refused whole, or kept.
  EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(cursor.get(), longName); }), 10239);
  EXPECT_EQ(ReadState(c, "Notes"), before);
  for (const std::string& name : {std::string(254, 'L'), std::string("Notizen \xF0\x9F\x93\x85"),
                                  std::string("NOTIZEN \xF0\x9F\x93\x85")}) {
    t.RenameTable(cursor.get(), name);
    cursor->SetTableName(name);
    TTableState renamed = ReadState(c, name);
    renamed.Constraints = before.Constraints;  // named after the table
    EXPECT_EQ(renamed, before) << name;
  }
  std::vector<std::string> names;
  c.Data.GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"NOTIZEN \xF0\x9F\x93\x85", "Other"}));
}

// A schema at an edge: created and read back whole, or refused with an
// engine error that leaves no table and no page behind.
struct TSchemaCase {
  std::string What;
  std::function<std::vector<TFieldShape>()> Fields;
  std::vector<TIndexShape> Indexes;
  bool Refused;  // refused on purpose
};

std::vector<TFieldShape> Many(int N, int Type, int32_t Size = 0) {
  std::vector<TFieldShape> f;
  for (int i = 0; i < N; ++i) f.push_back({"F" + std::to_string(i), Type, Size});
  return f;
}

std::vector<TFieldShape> EveryType() {
  std::vector<TFieldShape> f;
  for (int a = aftChar; a <= aftWideMemo; ++a)
    f.push_back({"T" + std::to_string(a), a, IsStringType(AdvancedTypeToBaseType(a)) || IsBytesAdvancedType(a) ? 5 : 0});
  return f;
}

std::vector<std::string> Names(const std::vector<TFieldShape>& F, size_t From, size_t To) {
  std::vector<std::string> n;
  for (size_t i = From; i < To && i < F.size(); ++i) n.push_back(F[i].Name);
  return n;
}

std::string Repeat(const std::string& S, size_t Bytes) {
  std::string r;
  while (r.size() + S.size() <= Bytes) r += S;
  return r;
}

TEST(DiskTableOutside, ExtremeSchemasAreKeptWholeOrRefusedCleanly) {
  const std::string name255 = Repeat("\xE5\x90\x8D", 255);  // 85 three-byte characters
  const std::string mixed = "N\xC3\xA4me \xF0\x9F\x93\x85 \xD0\x94";
  const std::vector<TSchemaCase> cases = {
      {"no fields", [] { return std::vector<TFieldShape>{}; }, {}, true},
      {"3000 integer fields", [] { return Many(3000, aftInteger); }, {{"ByLast", {"F2999"}}}, false},
      {"one field of 100000 bytes", [] { return Many(1, aftVarchar, 100000); }, {}, false},
      {"two fields of the largest size", [] { return Many(2, aftVarchar, MaxFieldSize); }, {}, true},
      {"every type", EveryType, {{"Mixed", {"T1", "T2", "T3", "T4", "T7", "T8", "T20", "T23", "T25", "T27"}}}, false},
      {"key of every indexable type", EveryType, {{"Deep", Names(EveryType(), 0, 29)}}, false},
      {"key of 16 columns", [] { return Many(16, aftInteger); }, {{"Deep", Names(Many(16, aftInteger), 0, 16)}}, false},
      {"key of 64 columns", [] { return Many(64, aftInteger); }, {{"Deep", Names(Many(64, aftInteger), 0, 64)}}, true},
      {"key larger than a page", [] { return Many(4, aftVarchar, 400); }, {{"Wide", Names(Many(4, aftVarchar), 0, 4)}},
       true},
      {"255-byte and non-ASCII names",
       [&] { return std::vector<TFieldShape>{{name255, aftInteger}, {mixed, aftVarchar, 9}}; },
       {{name255, {name255, mixed}}}, false},
      {"256-byte name", [] { return Many(1, aftInteger); }, {{std::string(256, 'i'), {"F0"}}}, true},
      {"empty field name", [] { return std::vector<TFieldShape>{{"", aftInteger}}; }, {}, true},
      {"duplicate field names", [] { return std::vector<TFieldShape>{{"Same", aftInteger}, {"same", aftDate}}; }, {},
       true},
      {"duplicate index names", [] { return Many(2, aftInteger); }, {{"I", {"F0"}}, {"i", {"F1"}}}, true},
      {"index over a missing field", [] { return Many(2, aftInteger); }, {{"I", {"F0", "F9"}}}, true},
      {"index without columns", [] { return Many(2, aftInteger); }, {{"I", {}}}, true},
      {"field twice in one key", [] { return Many(2, aftInteger); }, {{"I", {"F0", "F0"}}}, false},
  };
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  int k = 0;
  for (const TSchemaCase& sc : cases) {
    SCOPED_TRACE(sc.What);
    const std::string table = "S" + std::to_string(++k) + " \xC3\xBC";
    const int32_t usedBefore = c.UsedPages();
    std::vector<TFieldShape> fields;
    int32_t code = -1;
    try {
      code = NativeErrorOf([&] {
        fields = sc.Fields();
        const auto defs = MakeFields(fields);
        const auto indexes = MakeIndexes(sc.Indexes);
        auto cursor = c.Cursor(table);
        c.Table(*cursor).CreateTable(cursor.get(), *defs, *indexes, TZYRConstraintDefs());
      });
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what();
    }
    EXPECT_EQ(code != 0, sc.Refused) << "code " << code;
    if (code != 0) {
      EXPECT_FALSE(c.Data.TableExists(table));
      EXPECT_EQ(c.UsedPages(), usedBefore);
      continue;
    }
    TTableState want;
    for (const TFieldShape& f : fields) want.Fields.push_back(f.Name);
    for (const TIndexShape& i : sc.Indexes) want.Indexes.push_back(i.Name);
    want.Rows = 2;
    {
      auto cursor = c.Cursor(table);
      TZYRDiskTableData& t = c.Table(*cursor);
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      InsertRows(t, *cursor, 0, 2);
      t.CloseTable(cursor.get());
    }
    EXPECT_EQ(ReadState(c, table), want);
    {
      TConnection again(file);  // from the file, not from this connection's cache
      EXPECT_EQ(ReadState(again, table), want);
    }
    auto cursor = c.Cursor(table);
    c.Table(*cursor).DeleteTable(&c.Session, false, false);
    EXPECT_EQ(c.UsedPages(), usedBefore);
  }
}

// Table names longer than a stored name are refused at create: kept cut,
// the table could not be opened by the name it was created with.
TEST(DiskTableOutside, OverlongTableNames) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  const std::string prefix = Repeat("\xC3\xA4", 254);  // 127 two-byte characters
  const std::string a = prefix + "A" + std::string(40, 'a'), b = prefix + "B" + std::string(40, 'b');
  const int32_t usedBefore = c.UsedPages();
  for (const std::string& name : {a, b}) {
    auto cursor = c.Cursor(name);
    const int32_t code = NativeErrorOf(
        [&] { c.Table(*cursor).CreateTable(cursor.get(), *MakeFields(kNotesFields), {}, TZYRConstraintDefs()); });
    EXPECT_EQ(code, 10239);
    if (code == 0) {
      EXPECT_EQ(NativeErrorOf([&] { ReadState(c, name); }), 0) << "created, but cannot be opened by its name";
    }
  }
  std::vector<std::string> names;
  c.Data.GetTableNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(c.UsedPages(), usedBefore);
}

// Another process cannot drop, empty (through an exclusive cursor), rename
// or replace a table this one has open, nor open it exclusively; each
// refusal leaves the table whole here.
TEST(DiskTableOutside, AnotherProcessCannotChangeAnOpenTable) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  auto cursor = c.Cursor("Notes");
  TZYRDiskTableData& t = CreateNotes(c, *cursor, 5);
  const std::vector<std::pair<std::string, std::function<void(TConnection&)>>> changes = {
      {"drop", [](TConnection& C) { auto k = C.Cursor("Notes"); C.Table(*k).DeleteTable(&C.Session, false, false); }},
      {"empty exclusively", [](TConnection& C) { auto k = C.Cursor("Notes", true); C.Table(*k).EmptyTable(k.get()); }},
      {"rename", [](TConnection& C) { auto k = C.Cursor("Notes"); C.Table(*k).RenameTable(k.get(), "Gone"); }},
      {"create over", [](TConnection& C) {
         auto k = C.Cursor("NOTES");
         C.Table(*k).CreateTable(k.get(), *MakeFields(kNotesFields), {}, TZYRConstraintDefs());
       }},
      {"open exclusively", [](TConnection& C) { auto k = C.Cursor("notes", true); C.Table(*k).OpenTable(k.get()); }},
  };
  for (const auto& [what, change] : changes) {
    const int rc = InChild([&, &change = change] {
      TConnection other(file);
      return NativeErrorOf([&] { change(other); }) != 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << what << " (1: done under an open cursor, 254: not an engine error)";
    EXPECT_EQ(ReadRowsCount(t, *cursor), 5) << what;
  }
  t.CloseTable(cursor.get());
  EXPECT_EQ(ReadState(c, "Notes").Rows, 5);
}

// Calls that reach a table through a cursor it does not hold (closed twice,
// never opened, after a drop) are refused or do nothing; they never touch
// managers that are gone.
TEST(DiskTableOutside, CursorsOutsideTheTablesLifetime) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TConnection c(file);
  auto a = c.Cursor("Notes", true);
  TZYRDiskTableData& t = CreateNotes(c, *a, 3);
  t.CloseTable(a.get());
  t.CloseTable(a.get());  // a second close does nothing
  const TTableState before = ReadState(c, "Notes");

  TZYRIndexDef index;
  index.SetName("ByCount");
  index.SetColumnCount(1);
  index.GetColumn(0).SetFieldName("Count");
  // Calls that would change the table must be refused; reads may answer
  // "no rows" instead.
  struct TCall {
    std::string What;
    std::function<void()> Run;
    bool MustRefuse;
  };
  const std::vector<TCall> calls = {
      {"RecordExists", [&] { t.RecordExists(a.get()); }, true},
      {"GotoPhysicalRecNo", [&] { t.GotoPhysicalRecNo(a.get(), 1); }, true},
      {"GetPhysicalRecNo", [&] { t.GetPhysicalRecNo(a.get()); }, true},
      {"RenameField", [&] { t.RenameField(a.get(), "Title", "Heading"); }, true},
      {"AddIndex", [&] { t.AddIndex(index, a.get()); }, true},
      {"DeleteIndex", [&] { t.DeleteIndex(1, a.get()); }, true},
      {"DeleteAllIndexes", [&] { t.DeleteAllIndexes(a.get()); }, true},
      {"SaveMetadata", [&] { t.SaveMetadata(a->GetSessionID()); }, true},
      {"OpenStoredBLOBStream", [&] { t.OpenStoredBLOBStream(a.get(), 4, TZYRLocalBLOBStream::bmRead); }, true},
      {"EmptyIndex", [&] { t.EmptyIndex(a->GetSessionID(), 1); }, true},
      {"GetRecordCount", [&] { t.GetRecordCount(a.get(), true); }, false},
      {"GetNextRecord", [&] { t.GetNextRecord(a.get(), 1); }, false},
      {"SetRecNo", [&] { t.SetRecNo(a.get(), 1); }, false},
      {"GetLastAutoIncValue", [&] { t.GetLastAutoIncValue(0, a.get()); }, false},
      {"SetAutoIncValue", [&] { t.SetAutoIncValue(0, a.get(), 5); }, false},
      {"EmptyAllIndexes", [&] { t.EmptyAllIndexes(a->GetSessionID()); }, false},
  };
  // Each call in a child process, so one that crashes does not hide the others.
  auto refusedCleanly = [&](const std::function<void()>& Call) {
    return InChild([&] {
      try {
        Call();
        return 3;
      } catch (const EZYRException&) {
        return t.IsStructureLoaded() || c.Data.GetTableLocksManager()->GetItemCount() != 0 ? 2 : 0;
      }
    });
  };
  const char* const outcome = "3: accepted, 2: left loaded or locked, 1: sanitizer report, 254: not an engine error, 255: crashed";
  for (const TCall& call : calls) {
    const int rc = refusedCleanly(call.Run);
    EXPECT_TRUE(rc == 0 || (rc == 3 && !call.MustRefuse)) << call.What << ": " << rc << " (" << outcome << ")";
  }
  EXPECT_EQ(c.Data.GetTableLocksManager()->GetItemCount(), 0);
  EXPECT_EQ(ReadState(c, "Notes"), before);

  // Two cursors: the table cannot be dropped, emptied or renamed under
  // either; once both are closed a drop succeeds and later opens are refused.
  auto b = c.Cursor("Notes");
  auto d = c.Cursor("Notes");
  t.OpenTable(b.get());
  t.OpenTable(d.get());
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(&c.Session, false, true); }), 10782);
  EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(a.get()); }), 10785);
  EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(a.get(), "Gone"); }), 10789);
  t.CloseTable(b.get());
  EXPECT_EQ(ReadState(c, "Notes").Rows, before.Rows);  // d still holds it
  t.CloseTable(d.get());
  t.CloseTable(d.get());
  t.DeleteTable(&c.Session, false, false);
  for (const TCall& call : calls) {
    const int rc = refusedCleanly(call.Run);
    EXPECT_TRUE(rc == 0 || (rc == 3 && !call.MustRefuse)) << "after the drop: " << call.What << ": " << rc << " ("
                                                          << outcome << ")";
  }
  EXPECT_EQ(NativeErrorOf([&] { t.OpenTable(b.get()); }), 10797);
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(&c.Session, false, false); }), 10780);
}

// A session that disconnects with cursors still attached leaves the file
// usable: a new connection opens the table exclusively, so no lock of the
// old one is left.
TEST(DiskTableOutside, SessionGoneWithCursorsOpen) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TTableState before;
  {
    TConnection c(file);
    auto a = c.Cursor("Notes");
    c.Table(*a).CreateTable(a.get(), *NotesFields(), *MakeIndexes(kNotesIndexes), *NotesConstraints());
    before = ReadState(c, "Notes");
  }
  std::unique_ptr<TCursorDouble> a, b;
  {
    TConnection c(file);
    a = c.Cursor("Notes");
    b = c.Cursor("Notes");
    TZYRDiskTableData& t = c.Table(*a);
    t.OpenTable(a.get());
    t.OpenTable(b.get());
    try {
      NativeErrorOf([&] { c.Data.DisconnectSession(c.Session); });
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what();
    }
  }
  a.reset();
  b.reset();
  TConnection c(file);
  EXPECT_EQ(ReadState(c, "Notes", true), before);
}

}  // namespace
}  // namespace kv::engine::outside
