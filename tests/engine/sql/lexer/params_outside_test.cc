// Attacks on the parameter stream from outside: claimed sizes the bytes
// cannot hold, and names that could be written but never read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// A parameter stream: name length, name bytes, then the value's type, null
// flag, size and as many bytes as Bytes gives.
std::string Stream(int32_t NameLength, const std::string& Name, uint8_t Type, uint8_t Null, int32_t Size,
                   const std::string& Bytes) {
  TZYRMemoryStream s;
  WriteStreamI32(s, NameLength, 0);
  s.Write(Name.data(), static_cast<int64_t>(Name.size()));
  s.Write(&Type, 1);
  s.Write(&Null, 1);
  WriteStreamI32(s, Size, 0);
  s.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST(SQLParamsOutside, ClaimedSizes) {
  const struct {
    std::string Bytes;
    int32_t Code;
  } cases[] = {
      {Stream(1, "p", bftString, 0, 3, "ab"), 10186},
      {Stream(1, "p", bftString, 0, INT32_MAX, "abc"), 10186},
      {Stream(1, "p", bftString, 0, -1, "abc"), 10186},
      {Stream(1, "p", bftString, 0, INT32_MIN, ""), 10186},
      {Stream(1, "p", bftSignedInt32, 0, 3, "abc"), 10186},  // a fixed-size value of the wrong size
      {Stream(1, "p", 200, 0, 1, "a"), 10186},               // no such type
      {Stream(2, "p", bftString, 0, 0, ""), 10185},           // the name eats the type byte
      {Stream(0, "", bftString, 1, 0, ""), 0},                 // null: nothing follows the flag
      {Stream(1, "p", bftString, 0, 2, std::string("a\0", 2)), 0},
  };
  for (const auto& c : cases) {
    TZYRMemoryStream stream;
    stream.Write(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    stream.Seek(0, 0);
    TZYRSQLParam p;
    EXPECT_EQ(test::NativeErrorOf([&] { p.LoadFromStream(stream); }), c.Code) << testing::PrintToString(c.Bytes);
  }
}

TEST(SQLParamsOutside, NamesThatCannotBeReadBackAreNotWritten) {
  for (const size_t length : {MaxSQLNameLength, MaxSQLNameLength + 1, size_t{100000}}) {
    TZYRSQLParam p;
    p.SetName(std::string(length, 'n'));
    p.SetAsInteger(1);
    TZYRMemoryStream stream;
    const int32_t code = test::NativeErrorOf([&] { p.SaveToStream(stream); });
    if (length <= MaxSQLNameLength) {
      EXPECT_EQ(code, 0);
      stream.Seek(0, 0);
      TZYRSQLParam back;
      back.LoadFromStream(stream);
      EXPECT_EQ(back.GetName(), p.GetName());
    } else {
      EXPECT_EQ(code, 11193) << length;
      EXPECT_EQ(stream.Size(), 0) << length;  // nothing written
    }
  }
}

}  // namespace
}  // namespace kv::engine::sql
