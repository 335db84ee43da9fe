/*
 * Checks a list of named SQL parameters and the byte form of a single one. Names and values go in
 * through setters and are compared after a lookup, an assignment, or a save and load through a
 * memory stream. The stream tests share one layout: name length, name bytes, type and null flag,
 * then size and data unless the value is null. Loading starts at the stream's position, so a test
 * that has just written rewinds first.
 */
#include "engine/sql/lexer/ZYRSQLParams.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

TEST(SQLParams, List) {
  TZYRSQLParams params;
  TZYRSQLParam* a = params.AddParam();
  EXPECT_TRUE(a->IsNull());
  EXPECT_EQ(a->GetName(), "");
  a->SetName("Straße");
  TZYRSQLParam* b = params.AddParam();
  b->SetName("STRASSE");
  TZYRSQLParam* c = params.AddParam();
  c->SetName("straße");
  EXPECT_EQ(params.GetCount(), 3);
  EXPECT_EQ(params.GetItem(1), b);
  EXPECT_EQ(params.GetItem(3), nullptr);
  EXPECT_EQ(params.GetItem(-1), nullptr);
  // Case is folded but ß is not turned into ss, so a and b stay distinct. Matching a by pointer
  // also shows that the later AddParam calls did not move it.
  EXPECT_EQ(params.FindParam("STRAßE"), a);  // the first of two that fold alike
  EXPECT_EQ(params.FindParam("strasse"), b);
  EXPECT_EQ(params.FindParam("strass"), nullptr);
  // Storage sees the list through its own interface.
  const engine::TZYRSQLParams& base = params;
  EXPECT_EQ(base.GetCount(), 3);
  params.Clear();
  EXPECT_EQ(params.GetCount(), 0);
  EXPECT_EQ(params.FindParam("strasse"), nullptr);
}

TEST(SQLParams, AssignCopiesTheNameOnlyFromAParameter) {
  TZYRSQLParam p;
  p.SetName("when");
  p.SetAsString("today");
  TZYRSQLParam q;
  q.Assign(p);
  EXPECT_EQ(q.GetName(), "when");
  EXPECT_EQ(q.GetAsString(), "today");
  TZYRVariant v;
  v.SetAsInteger(5);
  // A plain variant has no name to give: q keeps "when" while its text is replaced by an integer.
  q.Assign(v);
  EXPECT_EQ(q.GetName(), "when");
  EXPECT_EQ(q.GetAsInteger(), 5);
}

TEST(SQLParams, StreamRoundTrip) {
  TZYRSQLParam values[4];
  values[0].SetName("n");
  values[0].SetAsInteger(-7);
  values[1].SetName("Übergröße");
  values[1].SetAsString("x'y");
  values[2].SetName("");  // null, no name
  values[3].SetName(std::string(MaxSQLNameLength, 'n'));
  values[3].SetAsDouble(2.5);
  for (const TZYRSQLParam& p : values) {
    TZYRMemoryStream stream;
    p.SaveToStream(stream);
    // The name counts in bytes, not characters. "n" with -7 takes 4 + 1 + 6 + 4 = 15 bytes; a null
    // ends after its type and flag.
    EXPECT_EQ(stream.Size(), 4 + static_cast<int64_t>(p.GetName().size()) + (p.IsNull() ? 2 : 6 + p.DataSize()));
    stream.Seek(0, 0);
    TZYRSQLParam back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.GetName(), p.GetName());
    EXPECT_EQ(back.IsNull(), p.IsNull());
    if (!p.IsNull()) EXPECT_EQ(back.GetAsString(), p.GetAsString());
    // Loading must stop right behind the value, or a parameter stored next would be read from the
    // wrong byte.
    EXPECT_EQ(stream.Position(), stream.Size());
  }
}

TEST(SQLParams, DamagedStreams) {
  TZYRSQLParam p;
  p.SetName("abc");
  p.SetAsInteger(1);
  TZYRMemoryStream full;
  p.SaveToStream(full);
  // Every cut raises the code of the field it cuts: the length, the name, then the value's own.
  const int32_t codes[] = {11190, 11190, 11190, 11190, 11191, 11191, 11191, 10183, 10184, 10185, 10185, 10185, 10185,
                           10186, 10186, 10186, 10186};
  // The stream is 4 + 3 + 1 + 1 + 4 + 4 = 17 bytes, one code per cut from 0 to 16. Cut 7 keeps the
  // whole name but no type byte, hence 10183.
  ASSERT_EQ(std::size(codes), static_cast<size_t>(full.Size()));
  for (int64_t cut = 0; cut < full.Size(); ++cut) {
    TZYRMemoryStream stream;
    stream.Write(full.Memory(), cut);
    stream.Seek(0, 0);
    TZYRSQLParam back;
    EXPECT_EQ(test::NativeErrorOf([&] { back.LoadFromStream(stream); }), codes[cut]) << cut;
  }
  // A name length that is negative, beyond the limit or beyond the bytes left
  // fails before anything is allocated for it.
  for (int32_t length : {-1, INT32_MIN, static_cast<int32_t>(MaxSQLNameLength) + 1, 100, INT32_MAX}) {
    TZYRMemoryStream stream;
    WriteStreamI32(stream, length, 0);
    stream.Write("abc", 3);
    stream.Seek(0, 0);
    TZYRSQLParam back;
    EXPECT_EQ(test::NativeErrorOf([&] { back.LoadFromStream(stream); }), 11191) << length;
  }
}

}  // namespace
}  // namespace kv::engine::sql
