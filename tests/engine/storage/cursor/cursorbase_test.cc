// The cursor, session and SQL processor bases: field values through the
// projected and table field lists, BLOB fields read whole, the refusals and
// their codes, positions, the session's named objects and the secrets it
// wipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/cursor/ZYRSQLProcessor.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

using test::NativeErrorOf;
using testing::TCursorDouble;
using testing::TSessionDouble;
using testing::TSQLServicesDouble;

// id INTEGER, name VARCHAR(8), memo MEMO, pic BLOB, wmemo WIDEMEMO, price DOUBLE
void TableFields(TZYRFieldDefs& defs) {
  auto add = [&](const char* name, int type, int32_t size) {
    TZYRFieldDef* f = defs.AddFieldDef();
    f->SetName(name);
    f->SetFieldType(type, size);
  };
  // The order of these calls gives the table field numbers 0 to 5 that the tests below use as
  // plain numbers.
  add("id", aftInteger, 0);
  add("name", aftVarchar, 8);
  add("memo", aftMemo, 0);
  add("pic", aftBLOB, 0);
  add("wmemo", aftWideMemo, 0);
  add("price", aftDouble, 0);
  // Comes after the last field, because the layout depends on the whole list.
  defs.CalcRecordLayout();
}

struct CursorBase : ::testing::Test {
  CursorBase() {
    // The refusal message checked further down quotes this name.
    cursor.SetTableName("items");
    TZYRFieldDefs fields;
    TableFields(fields);
    cursor.Setup(fields);
  }
  uint8_t* record() { return cursor.GetRecordBuffer().Data(); }
  TCursorDouble cursor;
};

TEST_F(CursorBase, FieldValuesByTableAndProjectedNumber) {
  // Projected number i stands for table field {5, 1, 0}[i], so projected 0 is price and projected
  // 2 is id.
  cursor.SetProjection({5, 1, 0});  // price, name, id
  TZYRVariant v;
  v.SetAsString("42");
  // The last argument chooses the numbering, false for projected and true for table numbers. A
  // null buffer means the current record.
  cursor.CursorSetFieldValue(v, 2, nullptr, false);  // projected 2 = id, converted from text
  v.SetAsDouble(2.5);
  cursor.CursorSetFieldValue(v, 5, nullptr, true);
  TZYRVariant name;
  name.SetAsString("a long name");
  cursor.CursorSetFieldValue(name, 1, nullptr, false);

  TZYRVariant out;
  cursor.GetFieldValue(out, 0, true, true);
  EXPECT_EQ(out.GetAsInteger(), 42);
  // The same number 0 as in the read above, but counted in the projection, so it gives price and
  // not id.
  cursor.GetFieldValue(out, 0, true, false);
  EXPECT_EQ(out.GetAsDouble(), 2.5);
  cursor.GetFieldValue(out, 1, false, false);
  EXPECT_TRUE(out.IsByReference()) << "without Copy the value refers to the record";
  EXPECT_EQ(out.GetAsString(), "a long n") << "cut to the field's eight bytes";

  int32_t id = 0;
  // Takes a projected number and returns false for a null field. The setter below has data and
  // record in the opposite order.
  EXPECT_TRUE(cursor.CursorGetFieldData(2, record(), &id));
  EXPECT_EQ(id, 42);
  // Null data sets the field's null bit.
  cursor.CursorSetFieldData(2, nullptr, record());
  EXPECT_FALSE(cursor.CursorGetFieldData(2, record(), &id));
  cursor.GetFieldValue(out, 0, true, true);
  EXPECT_TRUE(out.IsNull());
  // A null value still carries the type of its field.
  EXPECT_EQ(out.DataType(), bftSignedInt32);

  // A null value sets the null bit; a value into another buffer leaves the current one alone.
  TZYRMemoryBlock other = cursor.AllocRecordBuffer();
  // Makes every field null first, so the value set below is the one field with content.
  cursor.CursorClearRecordBuffer(other.Data());
  v.SetAsInteger(7);
  cursor.CursorSetFieldValue(v, 0, other.Data(), true);
  // The value was set by table number 0 and is read back by projected number 2: both name id.
  EXPECT_TRUE(cursor.CursorGetFieldData(2, other.Data(), &id));
  EXPECT_EQ(id, 7);
  EXPECT_TRUE(IsRecordFieldNull(0, record()));
  TCursorDouble::FreeRecordBuffer(other);
  EXPECT_EQ(other.Data(), nullptr);
}

TEST_F(CursorBase, BadFieldNumbersAndBLOBWritesAreRefused) {
  // Two projected fields and six table fields, so 2 and 6 are the first numbers out of range in
  // each numbering.
  cursor.SetProjection({0, 1});
  TZYRVariant v;
  v.SetAsInteger(1);
  uint8_t* r = record();
  int32_t out;
  struct Case {
    int32_t Code;
    std::function<void()> Call;
  };
  // The same mistake has its own code in each method and each numbering, so a code tells which
  // call refused. Field 3 is in range but is a BLOB, which this setter does not take.
  const Case cases[] = {
      {10005, [&] { cursor.CursorGetFieldData(2, r, &out); }},
      {10006, [&] { cursor.CursorSetFieldData(-1, &out, r); }},
      {10317, [&] { cursor.GetFieldValue(v, 6, true, true); }},
      {10737, [&] { cursor.GetFieldValue(v, 2, true, false); }},
      {10318, [&] { cursor.CursorSetFieldValue(v, 6, nullptr, true); }},
      {10738, [&] { cursor.CursorSetFieldValue(v, 2, nullptr, false); }},
      {11589, [&] { cursor.CursorSetFieldValue(v, 3, nullptr, true); }},
      {11393, [&] { cursor.ReservedOperation35(); }},
      {11394, [&] { cursor.ReservedOperation21(); }},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeErrorOf(c.Call), c.Code);
  TZYRVariant text;
  text.SetAsString("not a number");
  // The test asks just for some error, as the code comes from the conversion of the value.
  EXPECT_NE(NativeErrorOf([&] { cursor.CursorSetFieldValue(text, 0, nullptr, true); }), 0);
  EXPECT_TRUE(IsRecordFieldNull(0, record())) << "a value that does not convert leaves the record as it was";
  // Projected 0 is now the BLOB field pic. The refusal has another code here than by table number,
  // 11591 against 11589.
  cursor.SetProjection({3});
  EXPECT_EQ(NativeErrorOf([&] { cursor.CursorSetFieldValue(v, 0, nullptr, false); }), 11591);
  EXPECT_TRUE(IsRecordFieldNull(3, record())) << "a refused BLOB write leaves the null bit set";
  // Checks the text alone. A call that threw nothing would pass unnoticed here, but the code check
  // above would catch it.
  try {
    cursor.CursorSetFieldValue(v, 0, nullptr, false);
  } catch (const EZYRException& e) {
    // The message gives the number the caller used, projected 0, and not table number 3.
    EXPECT_NE(std::string(e.what()).find("Setting blob field value is not allowed in this method, FieldNo = 0, "
                                         "TableName = items"),
              std::string::npos);
  }
}

TEST_F(CursorBase, BLOBFieldsAreReadWholeAndTheirStreamClosed) {
  // A null BLOB opens no stream.
  TZYRVariant out;
  cursor.GetFieldValue(out, 2, true, true);
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(out.DataType(), bftMemo);
  EXPECT_EQ(cursor.BLOBOpens, 0);

  // The null bit in the record decides whether a BLOB is opened, so it is cleared by hand. The
  // bytes come from the double's BLOBs, where field 3 gets no entry and so reads as empty.
  SetRecordFieldNull(2, record(), false);
  SetRecordFieldNull(3, record(), false);
  SetRecordFieldNull(4, record(), false);
  cursor.BLOBs[2] = {'h', 'i'};
  cursor.BLOBs[4] = {'w', 0, 'x', 0};
  // An empty, non-null BLOB: a value of the field's type with no bytes.
  cursor.GetFieldValue(out, 3, true, true);
  EXPECT_EQ(out.DataType(), bftBLOB);
  EXPECT_EQ(out.DataSize(), 0);

  cursor.GetFieldValue(out, 2, true, true);
  // Two bytes of text and a closing zero byte.
  EXPECT_EQ(out.DataSize(), 3);
  EXPECT_EQ(out.GetAsString(), "hi");
  cursor.GetFieldValue(out, 4, true, true);
  ASSERT_EQ(out.DataSize(), 6) << "a wide memo ends with two zero bytes";
  EXPECT_EQ(out.GetAsWideString(), u"wx");
  // Fields 3, 2 and 4 each opened a stream, the empty one included. The null read at the top did
  // not count.
  EXPECT_EQ(cursor.BLOBOpens, 3);
  EXPECT_EQ(cursor.BLOBCloses, 3);
  EXPECT_TRUE(cursor.GetBLOBStreams().empty());
}

TEST_F(CursorBase, RenameFieldKeepsTheDefinitionsOnRefusal) {
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("nope", "x"); }), 30345);
  // Field names compare without case, so NAME meets the existing field name.
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("id", "NAME"); }), 30346);
  EXPECT_EQ(cursor.GetFieldDefs().GetItem(0)->GetName(), "id");
  cursor.RenameField("id", "ID");  // a change of case names the same field
  // The field is found under the spelling the rename above gave it.
  cursor.RenameField("ID", "code");
  EXPECT_EQ(cursor.GetFieldDefs().GetItem(0)->GetName(), "code");
}

TEST_F(CursorBase, IndexNamePositionsFiltersAndRanges) {
  TZYRIndexDef* index = cursor.GetCursorIndexDefs().AddIndexDef();
  index->SetName("byName");
  index->SetObjectID(17);
  // Index names compare without case, and the match supplies the index id.
  cursor.SetIndexName("BYNAME");
  EXPECT_EQ(cursor.GetIndexID(), 17);
  EXPECT_TRUE(cursor.HasCurrentIndex());
  // An unknown name is no error: it leaves the cursor without an index, shown by id -1.
  cursor.SetIndexName("other");
  EXPECT_EQ(cursor.GetIndexID(), -1);
  EXPECT_FALSE(cursor.HasCurrentIndex());

  cursor.SetRecordID({12, 3});
  cursor.CursorSetToEnd();
  // Keeps the record id and the before-first and after-last flags. The lines below change all
  // three, so the restore has to bring each of them back.
  auto saved = cursor.SavePosition();
  cursor.SetToBegin();
  cursor.SetRecordID({1, 1});
  EXPECT_TRUE(cursor.GetBeforeFirst());
  EXPECT_FALSE(cursor.GetAfterLast());
  cursor.RestorePosition(*saved);
  EXPECT_TRUE(cursor.GetAfterLast());
  EXPECT_FALSE(cursor.GetBeforeFirst());
  EXPECT_EQ(cursor.GetRecordID(), (TZYRRecordID{12, 3}));
  // Frees the saved position and sets the caller's pointer to null.
  TCursorDouble::FreePosition(saved);
  EXPECT_EQ(saved, nullptr);

  EXPECT_FALSE(cursor.NeedsBitmap());
  // A callback alone counts as a filter, and so does an expression alone, as the end of the test
  // shows.
  cursor.SetFilterCallback([](TZYRCursor&) { return true; });
  EXPECT_TRUE(cursor.HasFilters());
  cursor.SetFilterCallback(nullptr);
  // One end of the range is enough for the cursor to have a range and to need a bitmap.
  cursor.GetRangeEndKey() = cursor.CursorAllocKeyBuffer();
  EXPECT_TRUE(cursor.HasRange());
  EXPECT_TRUE(cursor.NeedsBitmap());
  TSQLServicesDouble services;
  cursor.SetFilterExpression(services.CreateExpression());
  EXPECT_TRUE(cursor.HasFilters());
}

// What a transaction keeps of a cursor and puts back on rollback.
TEST_F(CursorBase, SavedRecordBufferComesBackOnce) {
  const int32_t size = cursor.GetRecordSize();
  // The fills 0x11, 0x22 and 0x33 mark the first save, the second save and the later change, so
  // the bytes found at the end tell which copy came back.
  std::fill_n(record(), size, uint8_t(0x11));
  cursor.SetRecordID({4, 2});
  cursor.SetBeforeFirst(false);
  cursor.SaveRecordBuffer();
  std::fill_n(record(), size, uint8_t(0x22));
  cursor.SaveRecordBuffer();  // a newer save drops the older copy
  std::fill_n(record(), size, uint8_t(0x33));
  cursor.SetRecordID({9, 1});
  // Moves the cursor after the last record, so the restore has to undo the flag along with the
  // record id.
  cursor.CursorSetToEnd();
  EXPECT_TRUE(cursor.HasSavedRecord());
  cursor.RestoreRecordBuffer();
  EXPECT_EQ(std::count(record(), record() + size, uint8_t(0x22)), size);
  EXPECT_EQ(cursor.GetRecordID(), (TZYRRecordID{4, 2}));
  EXPECT_FALSE(cursor.GetAfterLast());
  EXPECT_FALSE(cursor.HasSavedRecord());
  // A second restore from a copy still held would turn this byte back into 0x22.
  record()[0] = 0x44;
  cursor.RestoreRecordBuffer();  // nothing kept any more
  EXPECT_EQ(record()[0], 0x44);
  // A cursor saved without a record buffer loses the one it got since.
  TCursorDouble bare;
  bare.SaveRecordBuffer();
  bare.GetRecordBuffer() = TZYRMemoryBlock(16);
  bare.RestoreRecordBuffer();
  EXPECT_EQ(bare.GetRecordBuffer().Data(), nullptr);
}

TEST_F(CursorBase, RecordSizesFollowTheTable) {
  const TZYRFieldDefs& f = cursor.GetFieldDefs();
  // The sizes below build on this one: the record id adds six bytes behind the record, and a full
  // record buffer has one byte more.
  const int32_t d = f.GetMemoryRecordSize();
  EXPECT_EQ(cursor.GetRecordBufferSize(), d + 7);
  EXPECT_EQ(cursor.GetRecordWithIDSize(), d + 6);
  EXPECT_EQ(cursor.GetFirstFieldOffset(), f.GetNullBitmapSize());
  EXPECT_EQ(cursor.AllocRecordBuffer().Size(), d + 7);
  EXPECT_EQ(cursor.CursorAllocKeyBuffer().Size(), d + 6);
  TZYRMemoryBlock key = cursor.CursorAllocKeyBuffer();
  // Filled with a non-zero byte, so the null bits and the zero found later must come from the
  // clear. The key buffer is the shorter kind, and the clear has to stay within its d + 6 bytes.
  std::memset(key.Data(), 0xAB, size_t(d + 6));
  cursor.CursorClearRecordBuffer(key.Data());
  for (int32_t i = 0; i < f.GetCount(); ++i) EXPECT_TRUE(IsRecordFieldNull(i, key.Data()));
  EXPECT_EQ(key.Data()[d + 5], 0) << "the record id is zeroed too";
  EXPECT_EQ(cursor.GetSessionID(), -2) << "no session: the system session";
  TSessionDouble session;
  session.SetSessionID(5);
  cursor.SetSession(&session);
  EXPECT_EQ(cursor.GetSessionID(), 5);
}

TEST(Session, NamedSequenceValues) {
  TSessionDouble s;
  EXPECT_EQ(s.GetSessionID(), -1);
  EXPECT_EQ(s.FindNamedObject("seq"), nullptr);
  s.SetSequenceValue("seq", 5);
  // Replaces the value of the existing object, so two objects remain after three calls.
  s.SetSequenceValue("seq", 9);
  s.SetSequenceValue("SEQ", 1);
  ASSERT_EQ(s.GetNamedObjects().size(), 2u) << "one object per name; names compare with case";
  // The lookup returns the general named object, and the cast checks that it is the sequence kind.
  auto* v = dynamic_cast<TZYRSessionNamedObjectSequenceValue*>(s.FindNamedObject("seq"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetValue(), 9);
  EXPECT_EQ(NativeErrorOf([&] { s.CreateDatabase(); }), 10888);
  EXPECT_EQ(NativeErrorOf([&] { s.ReservedOperation3(); }), 10889);
  EXPECT_EQ(NativeErrorOf([&] { s.ReservedOperation4("x"); }), 10890);
  s.SetConnected(true);
  s.Disconnect();
  EXPECT_FALSE(s.GetConnected());
}

TEST(Session, DestructionLeavesNoKeyBytesInItsMemory) {
  // The session is built in a local buffer, so its bytes can be searched after the destructor has
  // run. The buffer needs the session's own alignment.
  alignas(TSessionDouble) unsigned char storage[sizeof(TSessionDouble)];
  auto* s = new (storage) TSessionDouble;
  // The filler goes into the key of one crypto block and the initialisation vector of the other,
  // so both blocks have to be wiped.
  std::memset(s->GetCryptoInfo().Key, 0x5A, sizeof s->GetCryptoInfo().Key);
  std::memset(s->GetConnectParams().CryptoInfo.InitVector, 0x5A, sizeof s->GetConnectParams().CryptoInfo.InitVector);
  s->GetCryptoInfo().KeySize = 56;
  s->GetCryptoInfo().Password = "secret";
  s->GetConnectParams().CryptoInfo.Password = "other secret";
  // An object made by placement new is ended by calling its destructor. There is no delete, as the
  // memory belongs to the array.
  s->~TSessionDouble();
  int run = 0, longest = 0;
  for (unsigned char c : storage) {
    run = c == 0x5A ? run + 1 : 0;
    // Counts unbroken runs, because a lone 0x5A can turn up in unrelated bytes. A run of eight or
    // more is taken as key material left behind.
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 8) << "the raw key and IV are overwritten";
}

TEST(SQLProcessor, BaseExecutesNothing) {
  TSQLServicesDouble services;
  TZYRSQLProcessor p(services);
  // A non-zero count beforehand, so the 0 checked after Execute shows that the call resets it. The
  // same is done again before ExecSQL.
  p.SetAffectedRows(12);
  p.SetSQL("SELECT 1");
  EXPECT_EQ(p.GetSQL(), "SELECT 1");
  // Null stands for no result cursor.
  EXPECT_EQ(p.Execute(), nullptr);
  EXPECT_EQ(p.GetAffectedRows(), 0);
  p.SetAffectedRows(3);
  p.ExecSQL();
  EXPECT_EQ(p.GetAffectedRows(), 0);
  EXPECT_EQ(p.GetParams().GetCount(), 0);
  EXPECT_FALSE(p.GetReadOnlyResult());
  EXPECT_FALSE(p.GetRequestLive());
  // A null text is taken as an empty one.
  p.SetSQL(nullptr);
  EXPECT_EQ(p.GetSQL(), "");
}

}  // namespace
}  // namespace kv::engine
