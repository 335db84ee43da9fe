/*
 * Checks the text encodings that are looked up by numeric id: hex in both cases, Base64, UU, XX
 * and plain copying. Reference vectors are run in both directions first, then hand-written texts
 * probe what each decoder skips, completes or refuses. Refusals are compared by their exact
 * message, which carries the display name of the format. The last test works on the registry
 * shared by the whole process, so it has to put back what it replaces.
 */
#include "engine/base/crypto/StringFormat.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "tests/engine/base/crypto/StringFormatVectors.h"

namespace kv::engine {
namespace {

constexpr int32_t Hex = 16, HexL = 1016, Mime64 = 4196, UU = 21845, XX = 22616;

// Passing the view's own size keeps NUL bytes inside the data; a size of -1 would stop at the
// first one.
std::string Encode(std::string_view s, int32_t id) { return EncodeStringFormat(s.data(), s.size(), id); }
std::string Decode(std::string_view s, int32_t id) { return DecodeStringFormat(s.data(), s.size(), id); }

// Runs f and returns the EStringFormat message, or "none".
template <class F>
std::string ErrorOf(F&& f) {
  // Just EStringFormat is turned into text. Another exception type escapes and fails the test, and
  // "none" matches no expected message, so a missing throw fails too.
  try {
    f();
  } catch (const EStringFormat& e) {
    return e.what();
  }
  return "none";
}

TEST(StringFormat, AgreesWithPythonBothWays) {
  for (const auto& v : test::StringFormatVectors) {
    EXPECT_EQ(Encode(v.data, Hex), v.hex);
    EXPECT_EQ(Encode(v.data, Mime64), v.base64);
    EXPECT_EQ(Encode(v.data, -1), v.base64);
    EXPECT_EQ(Encode(v.data, UU), v.uu);
    EXPECT_EQ(Encode(v.data, XX), v.xx);
    std::string lower(v.hex);
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(Encode(v.data, HexL), lower);
    EXPECT_EQ(Encode(v.data, 1), v.data);
    // Upper and lower case hex are each decoded under both hex ids: the case matters when
    // encoding, not when decoding.
    for (auto [text, id] : {std::pair<std::string_view, int32_t>{v.hex, Hex}, {lower, HexL}, {lower, Hex},
                            {v.hex, HexL}, {v.base64, Mime64}, {v.uu, UU}, {v.xx, XX}, {v.data, 1}})
      EXPECT_EQ(Decode(text, id), v.data) << id << " " << text;
  }
}

TEST(StringFormat, HexTextCases) {
  struct Case {
    const char* text;
    // A std::string, unlike the char pointers of the Base64 table, can hold the zero byte that "ff
    // 00h" decodes to.
    std::string bytes;
  };
  // Separators are skipped and digits pair up across them, so "x1x2" gives 0x12. The "0x" prefix
  // goes as a whole: if its 0 counted as a digit, "0x1F" would start with 0x01. An odd digit at
  // the end is dropped, as the C of "ABC" shows.
  const Case cases[] = {
      {"0x1F", "\x1f"}, {"$1F", "\x1f"}, {"1F-2a", "\x1f\x2a"}, {"ABC", "\xab"},
      {"x1x2", "\x12"}, {"[0A, 0b]\r\n", "\x0a\x0b"}, {"ff 00h", std::string("\xff\x00", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, Hex), c.bytes) << c.text;
  EXPECT_EQ(ErrorOf([] { Decode("1G", Hex); }), "Input is not an valid Hexadecimal Format.");
  EXPECT_EQ(ErrorOf([] { Decode("1g", HexL); }), "Input is not an valid Hexadecimal lowercase Format.");
}

TEST(StringFormat, Base64TextCases) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  // Missing padding is made up from the count of real characters, not of line breaks: "QQ" carries
  // 12 bits, of which the first 8 are the "A".
  const Case cases[] = {
      {"QQ", "A"},
      {"QUJD", "ABC"},
      {"QU JD", "ABC"},
      {"Zm9v\r\nYmFy", "foobar"},     // a line break inside the text
      {"Zm9vYg\r\n", "foob"},          // a line break before the missing padding
      {"Zm9v\nYmE=\n", "fooba"},
      {"Zm\n9v\nYg", "foob"},
      {"QQ==QQ==", "AA"},              // padding takes bytes off its own group only
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, Mime64), c.bytes) << c.text;
  EXPECT_EQ(ErrorOf([] { Decode("Zm9v.", Mime64); }), "Input is not an valid MIME Base 64 Format.");
}

TEST(StringFormat, UULinesAndValidity) {
  std::string four = Encode("\x01\x02\x03\x04", UU);
  // One count character plus two groups of four: the fourth byte needs a whole group of its own.
  // The count is stored as 32 plus the number of bytes, so 4 becomes '$'.
  EXPECT_EQ(four.size(), 9u);
  EXPECT_EQ(four[0], '$');
  EXPECT_EQ(Decode(four, UU), "\x01\x02\x03\x04");
  std::string b46(46, 'z');
  std::string text = Encode(b46, UU);
  // A line holds at most 45 bytes, which take 60 characters. The 46th byte opens a second line
  // with its own count at index 61, and no line break stands between the two.
  ASSERT_EQ(text.size(), 1 + 60 + 1 + 4u);
  EXPECT_EQ(text[0], 'M');   // 45
  EXPECT_EQ(text[61], '!');  // 1
  EXPECT_EQ(Decode(text, UU), b46);
  std::string spaced = four.substr(0, 3) + " \t" + four.substr(3);  // skipped inside a line
  EXPECT_EQ(Decode(spaced, UU), "\x01\x02\x03\x04");

  const char* invalid[] = {
      "$`0(#!`!",    // one value character short
      "N",           // 46 bytes announced
      "$`0(#!`!`\n",  // a line break between lines
      "a",           // not in the table
  };
  for (const char* t : invalid)
    EXPECT_EQ(ErrorOf([&] { Decode(t, UU); }), "Input is not an valid UU Coding Format.") << t;
  EXPECT_EQ(ErrorOf([] { Decode("*", XX); }), "Input is not an valid XX Coding Format.");
  // Called without the validity test, a short line is refused, not read past.
  EXPECT_EQ(ErrorOf([] { TStringFormat_UU().TextToBinary("$`0", 3); }), "Input is not an valid UU Coding Format.");
}

TEST(StringFormat, EmptyInputsIdsAndRegistry) {
  // Empty input is answered before the id is looked up, so even the unknown id 99 gives an empty
  // string here and throws only once there is data.
  for (int32_t id : {1, Hex, HexL, Mime64, UU, XX, 99}) {
    EXPECT_EQ(EncodeStringFormat(nullptr, 5, id), "");
    EXPECT_EQ(EncodeStringFormat("x", 0, id), "");
    EXPECT_EQ(DecodeStringFormat("", -1, id), "");
  }
  // Id 0 yields nothing for real data too, without the error other unknown ids raise.
  EXPECT_EQ(EncodeStringFormat("abc", 3, 0), "");
  EXPECT_EQ(EncodeStringFormat("abc\0def", -1, Hex), "616263");  // -1: up to the first NUL
  EXPECT_EQ(ErrorOf([] { Encode("abc", 99); }), "String Format \"99\" not exists.");
  EXPECT_EQ(ErrorOf([] { Decode("abc", 99); }), "String Format \"99\" not exists.");

  struct Row {
    int32_t id;
    const char* name;
    const char* shortName;
  };
  const Row rows[] = {{1, "copy Input to Output", "TStringFormat"}, {Hex, "Hexadecimal", "HEX"},
                      {HexL, "Hexadecimal lowercase", "HEXL"},      {Mime64, "MIME Base 64", "MIME64"},
                      {UU, "UU Coding", "UU"},                      {XX, "XX Coding", "XX"}};
  for (const Row& r : rows) {
    const TStringFormat* f = FindStringFormat(r.id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DisplayName(), r.name);
    // The short name is what follows the common prefix and its underscore; the bare base name has
    // nothing after it and comes back whole.
    EXPECT_EQ(ShortClassName(f->ClassName()), r.shortName);
  }
  EXPECT_EQ(FindStringFormat(-1)->FormatId(), Mime64);
  // The lookup itself reports an unknown id with null; the exception comes from the encode and
  // decode calls.
  EXPECT_EQ(FindStringFormat(99), nullptr);

  // Registering a format of a known id replaces it in place.
  struct Shouting : TStringFormat_HEX {
    // The format id is inherited from the hex class, which is why registering this object takes
    // over id 16.
    std::string DisplayName() const override { return "Loud hex"; }
  };
  // Both objects are static because the registry is handed their addresses, and plain is still
  // registered when the test returns.
  static const Shouting shouting;
  static const TStringFormat_HEX plain;
  const TStringFormat* one[] = {&shouting};
  RegisterStringFormats(one);
  EXPECT_EQ(ErrorOf([] { Decode("G", Hex); }), "Input is not an valid Loud hex Format.");
  const TStringFormat* back[] = {&plain};
  // Later tests in the same process expect the normal hex name, so the replacement must not
  // outlast this test.
  RegisterStringFormats(back);
  EXPECT_EQ(FindStringFormat(Hex)->DisplayName(), "Hexadecimal");

  // The last argument limits the search: with 2 characters the '=' at index 2 is out of reach,
  // with 3 it is found.
  EXPECT_EQ(IndexOfChar('=', "AB=", 2), -1);
  EXPECT_EQ(IndexOfChar('=', "AB=", 3), 2);
}

}  // namespace
}  // namespace kv::engine
