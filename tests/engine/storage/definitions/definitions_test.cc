/*
 * Checks how field, index, constraint and sequence definitions are stored in streams and how they
 * behave in memory. A shared table, Goldens(), pairs builders with the exact bytes they must
 * produce, cut into elements that carry their expected native error codes. The stream tests join
 * those elements, save, load and copy against them, truncate them at each byte, or swap in damaged
 * ones. The later tests build their own objects and cover collections, index lookup, record
 * layout, name limits and sequence stepping. Helpers turn hex text into bytes and streams, so
 * expectations stay readable as text, and the only state shared between tests is the constant
 * golden table.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/definitions/ZYRSequenceDefs.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using Bytes = std::vector<uint8_t>;

// "02 4E 4E" -> {2, 'N', 'N'}; spaces are ignored.
Bytes Hex(std::string_view hex) {
  // Digits are gathered first and paired afterwards, so grouping is free: "01000000 03" gives five
  // bytes. An odd digit at the end has no partner and is dropped by the i + 1 bound.
  Bytes b;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// An empty stream is answered without touching Memory(), so no pointer arithmetic is done on a
// buffer that may not exist.
Bytes Content(TZYRMemoryStream& s) { return s.Size() ? Bytes(s.Memory(), s.Memory() + s.Size()) : Bytes(); }

// Two objects are compared throughout by their saved bytes. That covers what the format stores and
// nothing else, so fields kept only in memory need their own checks.
template <class T>
Bytes Saved(const T& x) {
  TZYRMemoryStream s;
  x.SaveToStream(s);
  return Content(s);
}

void Fill(TZYRMemoryStream& s, const Bytes& b) {
  // Dropping the old size first lets one stream be reused for shorter data without a tail of the
  // previous bytes.
  s.SetSize(0);
  if (!b.empty()) s.Write(b.data(), int64_t(b.size()));
  // Writing leaves the position at the end; without the rewind a following LoadFromStream would
  // find nothing left to read.
  s.SetPosition(0);
}

// The message an engine call raised, "" when none.
std::string MessageOf(const std::function<void()>& f) {
  // Only EZYRException and its descendants are turned into text. Another exception type passes
  // through to the test.
  try {
    f();
  } catch (const EZYRException& e) {
    return e.what();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Definitions of each kind, their stream bytes element by element, and the
// native code a read reports when the stream ends inside the element (alt:
// the code of a count checked against the bytes left, which may come first).

struct Element {
  // Bytes of one element, in the notation Hex() takes. Multi-byte numbers are little-endian, so
  // 05000000 is 5.
  const char* hex;
  int32_t code;
  // Zero means no second code is accepted for this element.
  int32_t alt = 0;
};

// One definition with its expected stream. DamagedElementsAreRefused looks entries up by the text
// in what and by element index, so renaming an entry or adding an element in the middle means
// adjusting that test's table too.
struct Golden {
  const char* what;
  std::function<std::unique_ptr<TZYRMetaObjectDef>()> make;   // the definition as built
  // The format version is not part of the stream, so a factory for an old-format entry has to set
  // it on the empty definition before the read.
  std::function<std::unique_ptr<TZYRMetaObjectDef>()> fresh;  // an empty one to read into
  std::vector<Element> elements;

  // Elements are joined in order without separators, so an element's offset is the sum of the
  // lengths before it. StreamCutAnywhereNamesTheElement counts on this.
  Bytes Joined() const {
    Bytes all;
    for (const Element& e : elements) {
      Bytes b = Hex(e.hex);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
};

// The default version 4.06 lies above the 2.099 boundary at which a VARCHAR field starts to store
// its BLOB settings. Pass a lower version to get the older layout.
std::unique_ptr<TZYRFieldDef> Field(const char* name, int32_t id, int type, int32_t size, double version = 4.06) {
  auto f = std::make_unique<TZYRFieldDef>();
  f->SetName(name);
  f->SetObjectID(id);
  f->SetFieldType(type, size);
  f->SetFormatVersion(version);
  return f;
}

// Built once on first use and never changed, so callers may hold references and pointers to
// entries for the rest of the run.
const std::vector<Golden>& Goldens() {
  static const std::vector<Golden> goldens = {
      {"NOT NULL on T.Name",
       [] {
         // Each name here is a one-byte size followed by a length-prefixed string, and the size
         // counts the length byte: "Name" is 05, then 04 4E 61 6D 65. The name left unset is still
         // stored, as size 01 and the single length byte 00.
         auto c = std::make_unique<TZYRConstraintDefNotNull>();
         c->SetName("C1");
         c->SetObjectID(5);
         c->SetTableName("T");
         c->SetField("Name", 9);
         return c;
       },
       [] { return std::make_unique<TZYRConstraintDefNotNull>(); },
       {{"02", 10166}, {"43 31", 10167}, {"05000000", 10169},
        {"00000000", 10249}, {"00000000", 10250}, {"09000000", 10251},
        {"01", 10252}, {"00", 10253}, {"02", 10254}, {"01 54", 10255}, {"05", 10256}, {"04 4E 61 6D 65", 10257}}},
      {"CHECK with a lower bound only",
       [] {
         // A bound that is set takes four elements: type, null flag, size and content. A bound
         // left unset takes two, 00 and FF, and ends there, so the reader must look at the flag
         // before expecting a size.
         auto c = std::make_unique<TZYRConstraintDefCheck>();
         c->SetName("C2");
         c->SetObjectID(6);
         c->SetTableName("T");
         c->SetField("Qty", 3);
         c->GetMinValue().SetAsInteger(1);
         return c;
       },
       [] { return std::make_unique<TZYRConstraintDefCheck>(); },
       {{"02", 10166}, {"43 32", 10167}, {"06000000", 10169},
        {"00000000", 10230}, {"00000000", 10231}, {"03000000", 10232},
        {"01", 10233}, {"00", 10234}, {"02", 10235}, {"01 54", 10236}, {"04", 10237}, {"03 51 74 79", 10238},
        {"07", 10183}, {"00", 10184}, {"04000000", 10185}, {"01000000", 10186},  // minimum 1
        {"00", 10183}, {"FF", 10184}}},                                           // no maximum
      {"UNIQUE on (A, BC) by index IX",
       [] {
         // This kind uses four-byte name sizes that still count the length byte: "BC" is 03000000,
         // then 02 42 43. Elements after the column count accept 30309 as well, because a count of
         // 2 can be refused for lack of bytes before a column is read.
         auto c = std::make_unique<TZYRConstraintDefUnique>();
         c->SetName("U1");
         c->SetObjectID(6);
         c->SetTableName("T");
         c->SetIndex("IX", 4);
         c->GetColumns().Add("A", 2);
         c->GetColumns().Add("BC", 3);
         return c;
       },
       [] { return std::make_unique<TZYRConstraintDefUnique>(); },
       {{"02", 10166}, {"55 31", 10167}, {"06000000", 10169},
        {"00000000", 30303}, {"00000000", 30304}, {"04000000", 30317},
        {"01000000", 30305}, {"00", 30306}, {"02000000", 30307}, {"01 54", 30308},
        {"03000000", 30321}, {"02 49 58", 30322},
        {"02000000", 30309},
        {"02000000", 30310, 30309}, {"02000000", 30311, 30309}, {"01 41", 30312, 30309},
        {"03000000", 30310, 30309}, {"03000000", 30311, 30309}, {"02 42 43", 30312, 30309}}},
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE",
       [] {
         // Names in this kind have a four-byte length and no length byte inside, so "P" is
         // 01000000, then 50. In a reference the name comes before its ID, whereas in a column the
         // ID comes first.
         auto c = std::make_unique<TZYRConstraintDefForeignKey>();
         c->SetName("FK");
         c->SetObjectID(8);
         c->SetReference(0, "P", 3);
         c->SetReference(1, "FK_Action", 9);
         c->SetOnDelete(fkaCascade);
         c->SetOnUpdate(fkaCascade);
         c->GetColumns().Add("PID", 2);
         return c;
       },
       [] { return std::make_unique<TZYRConstraintDefForeignKey>(); },
       {{"02", 10166}, {"46 4B", 10167}, {"08000000", 10169},
        {"01000000", 11398}, {"50", 11399}, {"03000000", 11400},
        {"09000000", 11439}, {"46 4B 5F 41 63 74 69 6F 6E", 11440}, {"09000000", 11441},
        {"01", 11402}, {"01", 11403}, {"00", 11401},
        {"01000000", 11404}, {"02000000", 11405, 11404}, {"03000000", 11406, 11404}, {"50 49 44", 11407, 11404}}},
      {"VARCHAR(20) from format version 2.099 on",
       [] { return Field("Title", 2, aftVarchar, 20); },
       [] { return std::make_unique<TZYRFieldDef>(); },
       {{"05", 10166}, {"54 69 74 6C 65", 10167}, {"02000000", 10169},
        {"03", 10187}, {"02", 10188}, {"14000000", 10189},
        {"00", 10192}, {"00", 10193}, {"00900100", 10194},  // BLOB settings: none, block 102400
        {"00", 10183}, {"FF", 10184}}},                      // no default value
      {"VARCHAR(20) before format version 2.099",
       [] { return Field("Title", 2, aftVarchar, 20, 2.0); },
       [] {
         // The reader must be told the old version. With a later one it would expect the three
         // BLOB settings after the size and take the default value's 00 FF for the first of them.
         auto f = std::make_unique<TZYRFieldDef>();
         f->SetFormatVersion(2.0);
         return f;
       },
       {{"05", 10166}, {"54 69 74 6C 65", 10167}, {"02000000", 10169},
        {"03", 10187}, {"02", 10188}, {"14000000", 10189},
        {"00", 10183}, {"FF", 10184}}},
      {"BLOB field in any version, with a default",
       [] {
         // Version 2.0 is below 2.099, yet the settings are expected in the stream, since a BLOB
         // field stores them regardless of version. The block size 4096 appears as 00100000 and
         // the default "ab" as a two-byte value.
         auto f = Field("Pic", 3, aftBLOB, 0, 2.0);
         f->SetBLOBCompressionAlgorithm(1);
         f->SetBLOBCompressionMode(6);
         f->SetBLOBBlockSize(4096);
         f->GetDefaultValue().SetBuffer("ab", 2, true, bftBLOB);
         return f;
       },
       [] {
         auto f = std::make_unique<TZYRFieldDef>();
         f->SetFormatVersion(2.0);
         return f;
       },
       {{"03", 10166}, {"50 69 63", 10167}, {"03000000", 10169},
        {"12", 10187}, {"1F", 10188}, {"00000000", 10189},
        {"01", 10192}, {"06", 10193}, {"00100000", 10194},
        {"12", 10183}, {"00", 10184}, {"02000000", 10185}, {"61 62", 10186}}},
      {"AUTOINC field carries its sequence settings",
       [] {
         // After the size come the sequence settings, and neither BLOB settings nor a default
         // value follows, even at version 4.06. The initial value 100 is 64 in hex;
         // FFFFFFFFFFFFFF7F is the largest signed 64-bit number, the maximum when none is set.
         auto f = Field("ID", 1, aftAutoInc, 0);
         f->SetSequenceObjectID(7);
         f->SetInitialValue(100);
         return f;
       },
       [] { return std::make_unique<TZYRFieldDef>(); },
       {{"02", 10166}, {"49 44", 10167}, {"01000000", 10169},
        {"07", 10187}, {"0C", 10188}, {"00000000", 10189},
        {"07000000", 10195}, {"0100000000000000", 10690}, {"6400000000000000", 10691},
        {"0000000000000000", 10692}, {"FFFFFFFFFFFFFF7F", 10693}, {"00", 10694}}},
      {"primary index on (A, BC DESC NO_CASE)",
       [] {
         // The root page follows the column count and has no second code. A cut inside it must
         // therefore report 10353, although the columns behind it are missing too; only the column
         // elements may be answered with the count's 10352.
         auto x = std::make_unique<TZYRIndexDef>();
         x->SetName("PK");
         x->SetObjectID(3);
         x->SetUnique(true);
         x->SetPrimary(true);
         x->SetRootPage(12);
         x->SetColumnCount(2);
         x->GetColumn(0).SetFieldName("A");
         x->GetColumn(1).SetFieldName("BC");
         x->GetColumn(1).SetDescending(true);
         x->GetColumn(1).SetCaseInsensitive(true);
         return x;
       },
       [] { return std::make_unique<TZYRIndexDef>(); },
       {{"02", 10166}, {"50 4B", 10167}, {"03000000", 10169},
        {"00", 10349}, {"01", 10350}, {"01", 10351}, {"02000000", 10352}, {"0C000000", 10353},
        {"01", 10358, 10352}, {"41", 10359, 10352}, {"00", 10360, 10352}, {"00", 10361, 10352},
        {"02", 10358, 10352}, {"42 43", 10359, 10352}, {"01", 10360, 10352}, {"01", 10361, 10352}}},
      {"sequence",
       [] {
         // Just the name, ID and maximum are set, so the other elements pin the defaults of a new
         // definition.
         auto s = std::make_unique<TZYRSequenceDef>();
         s->SetName("S");
         s->SetObjectID(4);
         s->SetMaximumValue(3);
         return s;
       },
       [] { return std::make_unique<TZYRSequenceDef>(); },
       {{"01", 10166}, {"53", 10167}, {"04000000", 10169},
        {"0B", 10212}, {"0000000000000000", 10213}, {"0300000000000000", 10214},
        {"0000000000000000", 10215}, {"0100000000000000", 10216}, {"01", 10217}}},
  };
  return goldens;
}

// Three paths must give the same bytes: the built definition, one read from the golden stream, and
// one filled by Assign. When only the first differs from the table, the setters or the writer
// changed; when only a later one does, the reader or Assign loses something.
TEST(DefinitionStreams, GoldenBytesAndRoundTrips) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.what);
    const Bytes golden = g.Joined();
    auto built = g.make();
    EXPECT_EQ(Saved(*built), golden);

    TZYRMemoryStream s;
    Fill(s, golden);
    auto read = g.fresh();
    read->LoadFromStream(s);
    // A reader that stops early or runs past its own data would misplace whatever follows it in a
    // collection's stream.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(Saved(*read), golden);

    // The copy starts from fresh() and not from a plain object because Assign keeps the target's
    // format version, and that version decides which elements are saved.
    auto copy = g.fresh();
    copy->Assign(*built);
    EXPECT_EQ(Saved(*copy), golden);
  }
}

TEST(DefinitionStreams, StreamCutAnywhereNamesTheElement) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.what);
    size_t start = 0;
    for (const Element& e : g.elements) {
      const size_t length = Hex(e.hex).size();
      // A cut equal to start removes the element whole, while larger cuts leave part of it. For
      // the NOT NULL entry the ID begins at offset 3, after one length byte and two name bytes, so
      // cuts 3 to 6 must all report 10169. The full length is left out, as it belongs to the next
      // element.
      for (size_t cut = start; cut < start + length; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes b = g.Joined();
        b.resize(cut);
        TZYRMemoryStream s;
        Fill(s, b);
        const int32_t code = NativeErrorOf([&] { g.fresh()->LoadFromStream(s); });
        // The second code is accepted silently; anything else is compared with the main code, so a
        // failure shows the code that came back.
        if (e.alt == 0 || code != e.alt) {
          EXPECT_EQ(code, e.code);
        }
      }
      start += length;
    }
  }
}

TEST(DefinitionStreams, DamagedElementsAreRefused) {
  // Golden, element, replacement bytes, expected code.
  struct Case {
    const char* golden;
    // Zero-based index into the golden entry's elements.
    size_t element;
    const char* hex;
    int32_t code;
  };
  // FFFFFF7F is 2147483647 and FFFFFFFF is -1 when read as signed, so each tries a different end
  // of a range check. The name limits differ by kind: UNIQUE counts the length byte and allows
  // 256, so 257 (01010000) fails, while a foreign key counts characters alone and refuses 256
  // (00010000). A bad length may be reported under the code of the name that follows it, as with
  // 11399, where a truncated length gives 11398.
  const Case cases[] = {
      {"NOT NULL on T.Name", 6, "00", 10252},                  // name size 0
      {"NOT NULL on T.Name", 11, "03 4E 61 6D 65", 10257},     // inner length disagrees with the size
      {"UNIQUE on (A, BC) by index IX", 10, "FFFFFF7F", 30321},  // name size far beyond the stream
      {"UNIQUE on (A, BC) by index IX", 10, "01010000", 30321},  // name size above 256
      {"UNIQUE on (A, BC) by index IX", 12, "FFFFFF7F", 30309},  // column count
      {"UNIQUE on (A, BC) by index IX", 12, "FFFFFFFF", 30309},
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 3, "00010000", 11399},  // name of 256
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 3, "FFFFFFFF", 11399},
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 9, "05", 11402},   // unknown action
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 10, "05", 11403},
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 11, "03", 11401},  // unknown match
      {"FOREIGN KEY ON DELETE CASCADE ON UPDATE CASCADE", 12, "FFFFFF7F", 11404},
      {"VARCHAR(20) from format version 2.099 on", 4, "63", 30007},       // unknown field type
      {"VARCHAR(20) from format version 2.099 on", 3, "07", 10187},       // base type of another type
      {"VARCHAR(20) from format version 2.099 on", 5, "FFFFFFFF", 10189}, // negative size
      {"VARCHAR(20) from format version 2.099 on", 5, "FFFFFF7F", 10189}, // size beyond any record
      {"BLOB field in any version, with a default", 11, "FFFFFF7F", 10186},  // value beyond the stream
      {"primary index on (A, BC DESC NO_CASE)", 3, "01", 10349},            // unknown index kind
      {"primary index on (A, BC DESC NO_CASE)", 6, "FFFFFF7F", 10352},
      {"primary index on (A, BC DESC NO_CASE)", 6, "FFFFFFFF", 10352},
      {"primary index on (A, BC DESC NO_CASE)", 7, "FEFFFFFF", 10353},      // root page below -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.golden) + " element " + std::to_string(c.element) + " = " + c.hex);
    const Golden* g = nullptr;
    for (const Golden& x : Goldens())
      if (std::string(x.what) == c.golden) g = &x;
    // Stops the test when a case names an entry that no longer exists, before the null pointer is
    // used.
    ASSERT_NE(g, nullptr);
    // Works on a copy so the shared golden table stays intact for other cases and tests. The at()
    // call throws if the element index has gone stale.
    Golden damaged = *g;
    damaged.elements.at(c.element).hex = c.hex;
    TZYRMemoryStream s;
    Fill(s, damaged.Joined());
    EXPECT_EQ(NativeErrorOf([&] { g->fresh()->LoadFromStream(s); }), c.code);
  }
}

// ---------------------------------------------------------------------------
// Collections.

TEST(DefinitionCollections, ConstraintStreamOfOneNotNull) {
  TZYRConstraintDefs defs;
  auto* c = defs.AddNotNull();
  c->SetName("C1");
  c->SetObjectID(5);
  c->SetField("Name", 9);
  c->SetReference(0, "unused", 7);  // a place the format keeps but this kind leaves open: stored as zeros
  // The item was never given a table name itself. The collection passes this one on to it, which
  // is why 01 54 shows up in the item's bytes.
  defs.SetTableName("T");
  // The count takes four bytes, then each item is a kind byte, here 03, followed by the same bytes
  // the definition writes on its own.
  const Bytes golden = Hex("01000000 03 02 43 31 05000000 00000000 00000000 09000000 01 00 02 01 54 05 04 4E 61 6D 65");
  EXPECT_EQ(Saved(defs), golden);

  TZYRConstraintDefs read;
  TZYRMemoryStream s;
  Fill(s, golden);
  read.LoadFromStream(s);
  // Fatal on purpose, since the next line takes item 0.
  ASSERT_EQ(read.GetCount(), 1);
  auto* n = dynamic_cast<TZYRConstraintDefNotNull*>(read.GetItem(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetTableName(), "T");
  EXPECT_EQ(n->GetFieldName(), "Name");
  EXPECT_EQ(n->GetFieldID(), 9);

  // A kind byte above 5 is refused with the kind.
  Bytes bad = golden;
  // Offset 4 is the first kind byte, right behind the four-byte count.
  bad[4] = 6;
  Fill(s, bad);
  EXPECT_EQ(MessageOf([&] { read.LoadFromStream(s); }), "Unknown Constraint Type: '6' - Native error: 30316");
  // A count the bytes left cannot hold is refused before anything is read for it.
  for (const char* count : {"02000000", "FFFFFF7F", "FFFFFFFF"}) {
    bad = golden;
    const Bytes b = Hex(count);
    std::copy(b.begin(), b.end(), bad.begin());
    Fill(s, bad);
    EXPECT_EQ(NativeErrorOf([&] { read.LoadFromStream(s); }), 10159);
  }
}

TEST(DefinitionCollections, IndexStreamHoldsOnlyLastingIndexes) {
  TZYRIndexDefs defs;
  auto* temp = defs.AddIndexDef();
  temp->SetName("T1");
  temp->SetTemporary(true);
  // The stored count must leave out temporary indexes. Writing GetCount() would announce one item
  // with no bytes behind it.
  EXPECT_EQ(Saved(defs), Hex("00000000"));

  auto* kept = defs.AddIndexDef();
  kept->SetName("I");
  kept->SetColumnCount(1);
  kept->GetColumn(0).SetFieldName("A");
  // Two definitions are in the collection but the count is 1. The first FFFFFFFF is the ID of a
  // definition that was never given one, the second its unset root page; both are -1.
  const Bytes saved = Saved(defs);
  EXPECT_EQ(saved, Hex("01000000 01 49 FFFFFFFF 00 00 00 01000000 FFFFFFFF 01 41 00 00"));

  TZYRIndexDefs read;
  TZYRMemoryStream s;
  Fill(s, saved);
  read.LoadFromStream(s);
  ASSERT_EQ(read.GetCount(), 1);
  EXPECT_EQ(read.GetItem(0)->GetRootPage(), -1);
  EXPECT_EQ(read.GetItem(0)->GetColumn(0).GetFieldName(), "A");

  // A definition read from a stream is never temporary, whatever it was before.
  TZYRIndexDef x;
  x.SetTemporary(true);
  x.SetColumnCount(3);
  // Skips the collection's count. Index items have no kind byte, so the definition itself starts
  // at offset 4.
  s.SetPosition(4);
  x.LoadFromStream(s);
  EXPECT_FALSE(x.GetTemporary());
  // Loading replaces the earlier three columns instead of adding to them.
  EXPECT_EQ(x.GetColumnCount(), 1);
}

// One table of definitions holding every field type and every constraint
// kind streams back to the same bytes, and a copy streams the same too.
TEST(DefinitionCollections, EveryTypeAndKindRoundTrips) {
  TZYRFieldDefs fields;
  // Relies on the type constants running without gaps from aftChar to aftWideMemo. A new type
  // placed outside that range would not be covered here.
  for (int type = aftChar; type <= aftWideMemo; ++type) {
    TZYRFieldDef* f = fields.AddFieldDef();
    // Names are made from the type number, and later lookups depend on it: "F7" is the aftInteger
    // field and "F2" the aftVarchar one.
    f->SetName("F" + std::to_string(type));
    f->SetObjectID(100 + type);
    // String and byte types get a length of 10; the others are given 0.
    f->SetFieldType(type, IsStringType(AdvancedTypeToBaseType(type)) || IsBytesAdvancedType(type) ? 10 : 0);
    if (f->IsAutoInc()) {
      f->SetSequenceObjectID(200 + type);
      f->SetIncrement(-2);
      f->SetMinimumValue(-50);
      f->SetCycled(true);
    } else if (type == aftInteger) {
      f->GetDefaultValue().SetAsInteger(42);
    } else if (type == aftVarchar) {
      f->GetDefaultValue().SetAsString("none");
    }
  }
  TZYRConstraintDefs constraints;
  // The order of these calls fixes the indexes used below: foreign key 1, UNIQUE 2, CHECK 4,
  // action 5. Inserting a kind in the middle shifts them.
  constraints.AddPrimary()->GetColumns().Add("F7", 107);
  constraints.AddForeignKey()->SetReference(0, "Parent", 1);
  constraints.AddUnique()->SetIndex("IX", 3);
  constraints.AddNotNull()->SetField("F2", 102);
  constraints.AddCheck()->GetMaxValue().SetAsDouble(2.5);
  auto* action = constraints.AddForeignKeyAction();
  action->SetOnDelete(fkaSetNull);
  action->SetMatch(fkmPartial);
  action->GetColumns().Add("F7");
  for (int32_t i = 0; i < constraints.GetCount(); ++i) constraints.GetItem(i)->SetName("K" + std::to_string(i));
  constraints.SetTableName("Table");

  // One version on each side of 2.099, so both layouts of the fields are exercised. It is set on
  // each collection before loading or saving, since the stream does not name it.
  for (double version : {2.0, 4.06}) {
    SCOPED_TRACE(version);
    fields.SetFormatVersion(version);
    const Bytes saved = Saved(fields);
    TZYRFieldDefs read;
    read.SetFormatVersion(version);
    TZYRMemoryStream s;
    Fill(s, saved);
    read.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(Saved(read), saved);
    ASSERT_EQ(read.GetCount(), fields.GetCount());
    for (int32_t i = 0; i < read.GetCount(); ++i) {
      // Memory and disk sizes are not stored, so they have to be worked out again from the type
      // and length that were read.
      EXPECT_EQ(read.GetItem(i)->GetMemoryDataSize(), fields.GetItem(i)->GetMemoryDataSize());
      EXPECT_EQ(read.GetItem(i)->GetDiskDataSize(), fields.GetItem(i)->GetDiskDataSize());
    }
    // The lower-case name finds "F7", so lookups ignore case in a collection that was read as
    // well.
    EXPECT_EQ(read.FindByName("f7")->GetDefaultValue().GetAsInteger(), 42);
    EXPECT_EQ(read.FindByName("F2")->GetDefaultValue().GetAsString(), "none");
    EXPECT_EQ(read.FindByName("F13")->GetIncrement(), -2);

    TZYRFieldDefs copy;
    copy.SetFormatVersion(version);
    copy.Assign(fields);
    EXPECT_EQ(Saved(copy), saved);
  }

  const Bytes saved = Saved(constraints);
  TZYRConstraintDefs read;
  TZYRMemoryStream s;
  Fill(s, saved);
  read.LoadFromStream(s);
  EXPECT_EQ(Saved(read), saved);
  ASSERT_EQ(read.GetCount(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(read.GetItem(i)->GetKind(), constraints.GetItem(i)->GetKind());
  // These flags are not in the stream either; they must follow from the items loaded: the foreign
  // key sets the first, the foreign key action the second.
  EXPECT_TRUE(read.GetHasForeignKeys());
  EXPECT_TRUE(read.GetIsReferenced());
  // The static casts below depend on the order in which the constraints were added, which the loop
  // above compares kind by kind.
  EXPECT_EQ(static_cast<TZYRConstraintDefCheck*>(read.GetItem(4))->GetMaxValue().GetAsDouble(), 2.5);
  EXPECT_EQ(static_cast<TZYRConstraintDefUnique*>(read.GetItem(2))->GetTableName(), "Table");
  EXPECT_EQ(read.GetItem(1)->GetReference(0).Name, "Parent");  // a foreign key keeps its referenced table

  TZYRConstraintDefs copy;
  copy.Assign(constraints);
  EXPECT_EQ(Saved(copy), saved);
  EXPECT_TRUE(copy.GetHasForeignKeys() && copy.GetIsReferenced());
}

TEST(DefinitionCollections, LookupsAndListChanges) {
  TZYRSequenceDefs defs;
  for (const char* name : {"NAME", "Other", "third"}) defs.AddSequenceDef()->SetName(name);
  for (int32_t i = 0; i < 3; ++i) defs.GetItem(i)->SetObjectID(10 + i);
  EXPECT_EQ(defs.IndexOfName("name"), 0);
  EXPECT_EQ(defs.IndexOfName("THIRD"), 2);
  EXPECT_EQ(defs.IndexOfName("none"), -1);
  EXPECT_EQ(defs.FindByName("x"), nullptr);
  EXPECT_EQ(defs.FindByObjectID(11)->GetName(), "Other");
  EXPECT_EQ(defs.IndexOfObjectID(99), -1);

  // The list goes from NAME, Other, third to Other, third, NAME. Deleting index 0 then leaves
  // third, NAME, and the insert makes it first, third, NAME.
  defs.Move(0, 2);
  EXPECT_EQ(defs.GetItem(2)->GetName(), "NAME");
  defs.Delete(0);
  EXPECT_EQ(defs.GetItem(0)->GetName(), "third");
  auto inserted = std::make_unique<TZYRSequenceDef>();
  inserted->SetName("first");
  // The collection takes over ownership of the inserted definition.
  defs.Insert(0, std::move(inserted));
  EXPECT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs.GetItem(0)->GetName(), "first");
  // With three items the valid indexes are 0 to 2, so 3 is the nearest bad one above and -1 the
  // nearest below.
  EXPECT_THROW(defs.GetItem(3), ERangeError);
  EXPECT_THROW(defs.Delete(-1), ERangeError);

  // The collection's own stream is the count alone.
  EXPECT_EQ(Saved(defs), Hex("03000000"));

  // A copy refuses the second of two names that fold alike, keeping what came before.
  TZYRSequenceDefs source, target;
  // "A" and "B" are copied, "b" is refused because it equals "B" without case, and "C" is never
  // reached, which leaves two items in the target.
  for (const char* name : {"A", "B", "b", "C"}) source.AddSequenceDef()->SetName(name);
  EXPECT_EQ(MessageOf([&] { target.Assign(source); }), "Duplicate field name b - Native error: 10424");
  EXPECT_EQ(target.GetCount(), 2);

  // A collection that cannot create its items says so.
  TZYRConstraintDefs constraints;
  EXPECT_EQ(MessageOf([&] { constraints.InternalAddCreated(); }),
            "The method 'InternalAddCreated' not overrided in class 'TZYRConstraintDefs' - Native error: 30339");
}

TEST(DefinitionCollections, ConstraintFlagsFollowTheItems) {
  TZYRConstraintDefs defs;
  EXPECT_FALSE(defs.GetHasForeignKeys());
  defs.AddNotNull();
  defs.AddForeignKey();
  EXPECT_TRUE(defs.GetHasForeignKeys());
  // Index 1 is the foreign key, behind the NOT NULL. The flag has to drop again once the last
  // foreign key is gone, so it cannot merely be set when one is added.
  defs.Delete(1);
  EXPECT_FALSE(defs.GetHasForeignKeys());
  defs.AddForeignKey();
  EXPECT_TRUE(defs.GetHasForeignKeys());

  // Actions count only in a referenced table, and NO ACTION is none.
  EXPECT_FALSE(defs.HasDeleteActions());
  // Being referenced is shown by holding an action constraint. The plain foreign key already
  // present does not count for HasDeleteActions or HasUpdateActions.
  auto* a = defs.AddForeignKeyAction();
  EXPECT_TRUE(defs.GetIsReferenced());
  a->SetOnDelete(fkaNoAction);
  a->SetOnUpdate(fkaCascade);
  EXPECT_FALSE(defs.HasDeleteActions());
  EXPECT_TRUE(defs.HasUpdateActions());
  a->SetOnUpdate(fkaNoAction);
  EXPECT_FALSE(defs.HasUpdateActions());
  defs.Clear();
  EXPECT_FALSE(defs.GetIsReferenced() || defs.GetHasForeignKeys());
}

TEST(DefinitionCollections, FindIndexForFields) {
  TZYRIndexDefs defs;
  // The bool in each pair sets both options of the column: true makes it descending and
  // case-insensitive, false ascending and case-sensitive.
  auto add = [&](int32_t id, bool primary, std::vector<std::pair<const char*, bool>> columns) {
    TZYRIndexDef* x = defs.AddIndexDef();
    x->SetObjectID(id);
    x->SetPrimary(primary);
    x->SetColumnCount(int32_t(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      x->GetColumn(int32_t(i)).SetFieldName(columns[i].first);
      x->GetColumn(int32_t(i)).SetDescending(columns[i].second);
      x->GetColumn(int32_t(i)).SetCaseInsensitive(columns[i].second);
    }
  };
  add(1, false, {{"A", false}});
  // The primary index is added second and its first column is spelled "a", so the cases below show
  // both that names match without case and that list order, not being primary, decides a tie.
  add(2, true, {{"a", true}, {"B", false}});
  EXPECT_EQ(defs.GetPrimaryIndex()->GetObjectID(), 2);

  using L = std::vector<std::string>;
  struct Case {
    L names, orders, cases;
    int32_t found;
  };
  // The result is an object ID, or -1 when nothing fits. An empty option accepts either setting,
  // so {"A"} with no options stops at index 1, while DESC with NO_CASE passes over it to index 2.
  // Requested fields must be the leading columns, and three fields cannot fit a two-column index.
  // Empty lists demand nothing, so the first index matches.
  const Case cases[] = {
      {{"A"}, {"DESC"}, {"NO_CASE"}, 2},
      {{"A"}, {"ASC"}, {"CASE"}, 1},
      {{"A"}, {""}, {""}, 1},          // no options: the first index on A
      {{"A", "b"}, {"", "ASC"}, {"", ""}, 2},
      {{"B"}, {""}, {""}, -1},         // B is not a leading column
      {{"A", "B", "C"}, {"", "", ""}, {"", "", ""}, -1},
      {{}, {}, {}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(defs.FindIndexForFields(&c.names, &c.orders, &c.cases), c.found);

  // Each missing list has its own code, and so does each length mismatch: the orders are measured
  // against the names under 10276, the cases under 10277.
  const L one{"A"}, two{"A", "B"};
  EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexForFields(nullptr, &one, &one); }), 10389);
  EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexForFields(&one, nullptr, &one); }), 10390);
  EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexForFields(&one, &one, nullptr); }), 10391);
  EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields(&one, &two, &one); }),
            "Error - different lists length. L1 = 1, L2 = 2 - Native error: 10276");
  EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexForFields(&one, &one, &two); }), 10277);
}

// ---------------------------------------------------------------------------
// Field definitions and the record layout.

TEST(FieldDefinitions, DataSizesByType) {
  struct Case {
    int type;
    int32_t size, memory, disk;
  };
  // String types need room for one character more than their length: VARCHAR(20) takes 21 bytes in
  // memory, and the wide form 2 * 21 = 42. Byte types take exactly their length. Types kept
  // outside the row, such as VARCHAR, BLOB and the memos, take 6 bytes on disk whatever their
  // length, so VARCHAR(0) is still 6 there but 1 in memory.
  const Case cases[] = {
      {aftVarchar, 20, 21, 6},  {aftWideVarchar, 20, 42, 6}, {aftBLOB, 0, 8, 6},    {aftInteger, 0, 4, 4},
      {aftChar, 5, 6, 6},       {aftWideChar, 5, 12, 12},   {aftMemo, 0, 8, 6},    {aftWideMemo, 0, 8, 6},
      {aftBytes, 7, 7, 7},      {aftVarBytes, 7, 7, 7},     {aftDouble, 0, 8, 8},  {aftAutoIncSmallInt, 0, 2, 2},
      {aftVarchar, 0, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AdvancedTypeName(c.type));
    TZYRFieldDef f;
    f.SetFieldType(c.type, c.size);
    EXPECT_EQ(f.GetBaseType(), AdvancedTypeToBaseType(c.type));
    EXPECT_EQ(f.GetMemoryDataSize(), c.memory);
    EXPECT_EQ(f.GetDiskDataSize(), c.disk);
  }
  TZYRFieldDef f;
  f.SetName("X");
  EXPECT_EQ(MessageOf([&] { f.SetFieldType(99, 0); }), "Unsuported data type 'Unknown' - Native error: 30007");
  // A negative length and one above MaxFieldSize share the same code; the limit applies to the
  // declared length, not to the bytes it needs.
  EXPECT_EQ(NativeErrorOf([&] { f.SetFieldType(aftVarchar, -1); }), 10260);
  EXPECT_EQ(NativeErrorOf([&] { f.SetFieldType(aftWideVarchar, MaxFieldSize + 1); }), 10260);
  EXPECT_EQ(f.GetAdvancedType(), aftUnknown);  // a refused type changes nothing
  // A field without a type cannot be stored; its collection writes nothing then.
  TZYRFieldDefs defs;
  defs.AddFieldDef()->SetName("untyped");
  TZYRMemoryStream s;
  EXPECT_EQ(NativeErrorOf([&] { defs.SaveToStream(s); }), 30007);
  // Types must be checked before the count is written, otherwise a refused save would leave a
  // partial stream behind.
  EXPECT_EQ(s.Size(), 0);
}

TEST(FieldDefinitions, RecordLayout) {
  TZYRFieldDefs defs;
  defs.AddFieldDef()->SetFieldType(aftInteger, 0);
  defs.AddFieldDef()->SetFieldType(aftVarchar, 10);
  defs.AddFieldDef()->SetFieldType(aftDouble, 0);
  // Offsets, record sizes and the flags are read after this call, so it has to follow the last
  // change to the fields.
  defs.CalcRecordLayout();
  EXPECT_EQ(defs.GetNullBitmapSize(), 1);
  // Fields follow the one-byte null bitmap without padding. In memory the offsets are 1, 1 + 4 = 5
  // and 5 + 11 = 16, ending at 24. On disk the VARCHAR takes just 6 bytes, which gives 1, 5 and
  // 11, ending at 19.
  const int32_t memory[] = {1, 5, 16}, disk[] = {1, 5, 11};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(defs.GetItem(i)->GetMemoryOffset(), memory[i]);
    EXPECT_EQ(defs.GetItem(i)->GetDiskOffset(), disk[i]);
  }
  EXPECT_EQ(defs.GetMemoryRecordSize(), 24);
  EXPECT_EQ(defs.GetDiskRecordSize(), 19);
  // Both sizes build on the memory record and not the disk one: 24 + 6 = 30, and one byte more for
  // the buffer.
  EXPECT_EQ(defs.GetRecordWithIDSize(), 30);
  EXPECT_EQ(defs.GetRecordBufferSize(), 31);
  EXPECT_TRUE(defs.GetHasOutOfRowFields());
  EXPECT_FALSE(defs.GetHasAutoIncFields());
  EXPECT_FALSE(defs.GetHasDefaultValues());

  // Eight fields fit one bitmap byte, nine need two.
  TZYRFieldDefs nine;
  for (int i = 0; i < 9; ++i) {
    nine.AddFieldDef()->SetFieldType(aftByte, 0);
    // Calculated again after each added field, so the results must be rebuilt from nothing and not
    // pile up on the previous run.
    nine.CalcRecordLayout();
    EXPECT_EQ(nine.GetNullBitmapSize(), i < 8 ? 1 : 2);
  }
  // The ninth field widens the bitmap to two bytes and so moves fields that were placed before it.
  // Nine one-byte fields behind it end at 2 + 9 = 11.
  EXPECT_EQ(nine.GetItem(0)->GetMemoryOffset(), 2);
  EXPECT_EQ(nine.GetMemoryRecordSize(), 11);
  // One default value and one auto-increment field among the ten are enough to raise the flags,
  // and they show after the next layout calculation.
  nine.GetItem(3)->GetDefaultValue().SetAsByte(1);
  nine.AddFieldDef()->SetFieldType(aftAutoIncByte, 0);
  nine.CalcRecordLayout();
  EXPECT_TRUE(nine.GetHasDefaultValues());
  EXPECT_TRUE(nine.GetHasAutoIncFields());
  EXPECT_FALSE(nine.GetHasOutOfRowFields());

  // A record whose size cannot be measured in 32 bits is refused.
  TZYRFieldDefs huge;
  // Each field alone passes SetFieldType at the maximum length. Only their sum, at two bytes a
  // character, goes out of range, so the total has to be checked while it is added up.
  for (int i = 0; i < 3; ++i) huge.AddFieldDef()->SetFieldType(aftWideVarchar, MaxFieldSize);
  EXPECT_EQ(NativeErrorOf([&] { huge.CalcRecordLayout(); }), 10260);
}

TEST(FieldDefinitions, AssignCopiesAllButTheCursorsFieldNumber) {
  auto source = Field("Amount", 5, aftAutoIncLargeInt, 0);
  source->SetSourceFieldNo(3);
  source->SetMemoryOffset(17);
  source->SetMaximumValue(99);
  source->SetCycled(true);
  source->GetDefaultValue().SetAsLargeInt(7);
  TZYRFieldDef copy;
  // Set to a version other than the source's 4.06, to show that Assign leaves the target's own
  // version alone.
  copy.SetFormatVersion(2.0);
  copy.Assign(*source);
  EXPECT_EQ(copy.GetName(), "Amount");
  EXPECT_EQ(copy.GetObjectID(), 5);
  EXPECT_EQ(copy.GetBaseType(), bftSignedInt64);
  EXPECT_EQ(copy.GetMemoryOffset(), 17);
  EXPECT_EQ(copy.GetMaximumValue(), 99);
  EXPECT_TRUE(copy.GetCycled());
  EXPECT_EQ(copy.GetSourceFieldNo(), 0);
  EXPECT_EQ(copy.GetFormatVersion(), 2.0);
  // The default value is the copy's own.
  source->GetDefaultValue().SetAsLargeInt(8);
  EXPECT_EQ(copy.GetDefaultValue().GetAsLargeInt(), 7);
  // Separate buffers mean that changing or destroying the source cannot affect the copy.
  EXPECT_NE(copy.GetDefaultValue().Buffer(), source->GetDefaultValue().Buffer());
}

TEST(FieldDefinitions, BLOBDataMarkSitsBehindTheDiskBytes) {
  TZYRFieldDefs defs;
  defs.AddFieldDef()->SetFieldType(aftInteger, 0);
  TZYRFieldDef* blob = defs.AddFieldDef();
  blob->SetFieldType(aftBLOB, 0);
  defs.CalcRecordLayout();
  // The buffer is sized by the memory record: 1 bitmap byte + 4 for the integer + 8 for the BLOB =
  // 13. The disk record would be too short for the mark.
  std::vector<uint8_t> record(size_t(defs.GetMemoryRecordSize()), 0);
  ASSERT_EQ(record.size(), 13u);
  // The BLOB field starts at offset 5 and its 6 disk bytes fill 5 to 10. The mark lies in the two
  // bytes that only the memory form has, 11 and 12, so the part that goes to disk is not
  // disturbed.
  SetBLOBDataMark(true, record.data(), *blob);
  EXPECT_EQ(record[11], 0x0F);
  EXPECT_EQ(record[12], 0x0F);
  EXPECT_TRUE(IsBLOBDataAssigned(record.data(), *blob));
  SetBLOBDataMark(false, record.data(), *blob);
  EXPECT_EQ(record[11], 0xF0);
  EXPECT_FALSE(IsBLOBDataAssigned(record.data(), *blob));
  EXPECT_EQ(std::count(record.begin(), record.begin() + 11, 0), 11);  // nothing else touched
}

// ---------------------------------------------------------------------------
// Names.

TEST(DefinitionNames, LongerThanTheStreamHoldsAreRefused) {
  const std::string n254(254, 'n'), n255(255, 'n'), n256(256, 'n');
  TZYRFieldDef f;
  f.SetName(n255);
  EXPECT_EQ(f.GetName(), n255);
  // Only the first 20 characters are compared, which is the fixed text plus six letters of the
  // name, so the test does not depend on how a long name is shown.
  EXPECT_EQ(MessageOf([&] { f.SetName(n256); }).substr(0, 20), "Error - name 'nnnnnn");
  EXPECT_EQ(NativeErrorOf([&] { f.SetName(n256); }), 10239);
  EXPECT_EQ(f.GetName(), n255);  // kept, not cut

  TZYRIndexColumn column;
  EXPECT_EQ(NativeErrorOf([&] { column.SetFieldName(n256); }), 10239);
  column.SetFieldName(n255);

  // NOT NULL and CHECK store each name behind a one-byte size that counts the length byte.
  TZYRConstraintDefNotNull notNull;
  // 255 characters plus the length byte make 256, one more than a single byte can hold. 254 is
  // therefore the longest name for this kind.
  EXPECT_EQ(NativeErrorOf([&] { notNull.SetField(n255); }), 10239);
  notNull.SetField(n254);
  TZYRConstraintDefCheck check;
  EXPECT_EQ(NativeErrorOf([&] { check.SetTableName(n255); }), 10239);
  // The other kinds hold the full 255.
  TZYRConstraintDefUnique unique;
  // Fits because UNIQUE stores the size in four bytes, where 255 + 1 = 256 is no problem.
  unique.SetIndex(n255);
  EXPECT_EQ(NativeErrorOf([&] { unique.GetColumns().Add(n256); }), 10239);
  TZYRConstraintDefForeignKey key;
  key.SetReference(0, n255, 1);
  EXPECT_EQ(NativeErrorOf([&] { key.SetReference(1, n256, 1); }), 10239);

  // Saves names of the greatest accepted length and reads them back into the same object, so a
  // length that wrapped or was cut would show in the names compared afterwards.
  for (TZYRMetaObjectDef* d : std::initializer_list<TZYRMetaObjectDef*>{&notNull, &unique, &key}) {
    TZYRMemoryStream s;
    d->SaveToStream(s);
    // Saving leaves the position behind the data, so it must go back to the start before reading.
    s.SetPosition(0);
    d->LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
  }
  EXPECT_EQ(notNull.GetFieldName(), n254);
  EXPECT_EQ(unique.GetIndexName(), n255);
  EXPECT_EQ(key.GetReference(0).Name, n255);
}

// ---------------------------------------------------------------------------
// Sequences.

TEST(Sequences, NextValues) {
  struct Case {
    const char* what;
    int base;
    // last is the value handed out most recently, so the first result is last + increment: with 0
    // and 1 it is 1, not the minimum.
    int64_t minimum, maximum, last, increment;
    bool cycled;
    std::vector<int64_t> values;
    bool overflows;  // after the values
  };
  // A cycled sequence passing its maximum restarts at the minimum itself: 3 is followed by 0. The
  // range of the base type comes on top of that and does not cycle: a signed 16-bit field refuses
  // 32768 although the maximum allows it, and an unsigned byte refuses -1 although the minimum is
  // -10. In the last case 201 exceeds the maximum 200, but the restart value -1 does not fit the
  // field, so this overflows too.
  const Case cases[] = {
      {"new sequence", bftUnsignedInt32, 0, 4294967295, 0, 1, true, {1, 2, 3}, false},
      {"cycled at 3", bftUnsignedInt32, 0, 3, 0, 1, true, {1, 2, 3, 0, 1, 2, 3, 0}, false},
      {"stops at 3", bftUnsignedInt32, 0, 3, 0, 1, false, {1, 2, 3}, true},
      {"steps of 5", bftSignedInt64, 0, 12, 0, 5, false, {5, 10}, true},
      // The field's type ends the range before the maximum does.
      {"small field", bftSignedInt16, 0, INT64_MAX, 32765, 1, true, {32766, 32767}, true},
      {"byte field counting down", bftUnsignedInt8, -10, 300, 2, -1, true, {1, 0}, true},
      {"cycling to a minimum the field cannot hold", bftUnsignedInt8, -1, 200, 199, 1, true, {200}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZYRSequenceDef s;
    s.SetName("Seq");
    s.SetBaseType(c.base);
    s.SetMinimumValue(c.minimum);
    s.SetMaximumValue(c.maximum);
    s.SetLastValue(c.last);
    s.SetIncrement(c.increment);
    s.SetCycled(c.cycled);
    for (int64_t v : c.values) EXPECT_EQ(s.GetNextValue(), v);
    if (!c.overflows) continue;
    EXPECT_EQ(MessageOf([&] { s.GetNextValue(); }), "Sequence 'Seq' overflow - Native error: 30009");
    // A refused call must leave the last value as it was, so asking again fails the same way
    // instead of moving on.
    EXPECT_EQ(NativeErrorOf([&] { s.GetNextValue(); }), 30009);  // and again
  }

  // At the 64-bit limit the addition itself overflows, before a comparison with the maximum could
  // be made, so a different exception is expected than for an ordinary overflow. The last value
  // must stay at INT64_MAX and not wrap to a negative number.
  TZYRSequenceDef wrap;
  wrap.SetBaseType(bftSignedInt64);
  wrap.SetMaximumValue(INT64_MAX);
  wrap.SetLastValue(INT64_MAX - 1);
  EXPECT_EQ(wrap.GetNextValue(), INT64_MAX);
  EXPECT_THROW(wrap.GetNextValue(), EIntOverflow);
  EXPECT_EQ(wrap.GetLastValue(), INT64_MAX);
}

}  // namespace
}  // namespace kv::engine
