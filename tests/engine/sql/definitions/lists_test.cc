// The access layer's column and foreign-key lists, field-name lists and the
// framework's definitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/sql/definitions/FieldDefs.h"
#include "engine/sql/definitions/ZYRAdvFieldDefs.h"
#include "engine/sql/definitions/ZYRForeignKeyDefs.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

using test::NativeErrorOf;

TEST(AdvFieldDefs, NewColumnAndList) {
  TZYRAdvFieldDefs defs;
  // This reference is still used after a second column is added, so the list must not move its
  // entries when it grows.
  TZYRAdvFieldDef& a = defs.AddFieldDef();
  EXPECT_EQ(a.Increment, 1);
  EXPECT_EQ(a.MaxAutoIncValue, INT64_MAX);
  EXPECT_EQ(a.BlobBlockSize, 102400);
  EXPECT_TRUE(a.DefaultValue.IsNull() && a.MinValue.IsNull() && a.MaxValue.IsNull());
  a.Name = "Größe";
  a.DataType = aftInteger;
  TZYRAdvFieldDef& b = defs.AddFieldDef();
  b.Name = "Title";
  b.DataType = aftChar;
  // A fixed-length character column does not count as a variable string; the wide variable one set
  // next does.
  EXPECT_FALSE(defs.HasVarStringField());
  b.DataType = aftWideVarchar;
  EXPECT_TRUE(defs.HasVarStringField());
  EXPECT_EQ(defs.Find("GRÖSSE"), nullptr);  // simple folding: ß is not ss
  EXPECT_EQ(defs.Find("GRÖßE"), &a);
  EXPECT_EQ(defs.Find("title"), &b);
  // A position past the end raises here, while the foreign-key list answers nullptr.
  EXPECT_THROW(defs.GetItem(2), ERangeError);

  try {
    defs.DeleteField("Missing");
    ADD_FAILURE();
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 30349);
    EXPECT_THAT(e.what(), testing::StartsWith("Field 'Missing' not found"));
  }
  // Deletion ignores case as Find does, and the variable-string check turns false again because
  // its only such column is gone.
  defs.DeleteField("TITLE");
  EXPECT_EQ(defs.GetCount(), 1);
  EXPECT_FALSE(defs.HasVarStringField());
}

TEST(AdvFieldDefs, AssignCopiesValues) {
  TZYRAdvFieldDefs source;
  TZYRAdvFieldDef& a = source.AddFieldDef();
  a.Name = "n";
  a.DataType = aftLargeInt;
  a.Required = true;
  a.DefaultValue.SetAsLargeInt(5);
  a.MinValue.SetAsLargeInt(1);
  a.Increment = 3;
  a.Cycled = true;
  a.BlobCompressionAlgorithm = 2;
  TZYRAdvFieldDefs copy;
  // An entry that Assign has to discard; a count of 1 afterwards shows that the list is replaced.
  copy.AddFieldDef().Name = "gone";
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 1);
  TZYRAdvFieldDef& c = copy.GetItem(0);
  a.DefaultValue.SetAsLargeInt(6);  // the copy holds its own value
  EXPECT_EQ(c.Name, "n");
  EXPECT_EQ(c.DefaultValue.GetAsLargeInt(), 5);
  EXPECT_EQ(c.MinValue.GetAsLargeInt(), 1);
  EXPECT_TRUE(c.MaxValue.IsNull());
  EXPECT_TRUE(c.Required && c.Cycled);
  EXPECT_EQ(c.Increment, 3);
  EXPECT_EQ(c.BlobCompressionAlgorithm, 2);
}

TEST(ForeignKeyDefs, List) {
  TZYRForeignKeyDefs keys;
  TZYRForeignKeyDef& k = keys.AddForeignKeyDef();
  // The sum stands for all three codes being zero in a new key.
  EXPECT_EQ(k.MatchType + k.DeleteAction + k.UpdateAction, 0);
  k.Name = "fk_owner";
  k.FieldNames = "Owner";
  keys.AddForeignKeyDef().Name = "fk_other";
  EXPECT_EQ(keys.IndexOf("FK_OWNER"), 0);
  EXPECT_EQ(keys.IndexOf("FK_OTHER"), 1);
  EXPECT_EQ(keys.IndexOf("fk"), -1);
  EXPECT_EQ(keys.Find("Fk_Owner"), &k);
  // Both ends are covered: 2 is just past the two keys and -1 lies before them.
  EXPECT_EQ(keys.GetItem(2), nullptr);
  EXPECT_EQ(keys.GetItem(-1), nullptr);
  TZYRForeignKeyDefs copy;
  copy.Assign(keys);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetItem(0)->FieldNames, "Owner");
  // The copy holds its own key objects, so changing one list leaves the other alone.
  EXPECT_NE(copy.GetItem(0), &k);
}

// An empty name between two separators is kept, as in "A;;B" with three names, but a trailing
// separator adds none, as in "A;" with one. Blanks and tabs go from the ends of a name and stay
// inside it.
TEST(FieldNames, Split) {
  const struct {
    const char* Text;
    std::vector<std::string> Names;
  } cases[] = {
      {"A, B;C", {"A", "B", "C"}},
      {"  Name  ", {"Name"}},
      {"A;", {"A"}},
      {"A;;B", {"A", "", "B"}},
      {"first name;\tlast name", {"first name", "last name"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, even for empty text: the output is replaced, not
    // extended.
    std::vector<std::string> names = {"old"};
    SplitFieldNames(&names, c.Text);
    EXPECT_EQ(names, c.Names) << c.Text;
  }
  SplitFieldNames(nullptr, "A;B");  // does nothing
}

TEST(FieldDefs, List) {
  TFieldDefs defs;
  defs.Add("Id", ftAutoInc);
  TFieldDef& name = defs.Add("Name", ftString, 40, true);
  EXPECT_EQ(defs.IndexOf("NAME"), 1);
  EXPECT_EQ(defs.Find("name"), &name);
  // The whole name has to match; a prefix finds nothing.
  EXPECT_EQ(defs.Find("nam"), nullptr);
  EXPECT_EQ(name.Size, 40);
  EXPECT_TRUE(name.Required);
  EXPECT_THROW(defs.GetItem(-1), ERangeError);
}

}  // namespace
}  // namespace kv::engine::sql
