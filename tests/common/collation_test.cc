// Collation: the stored order of mixed-case, accented and non-Latin names, the
// fold table against the Unicode data file, and the UTF-8 and UTF-16 paths
// agreeing with each other (text converted by iconv).
#include "common/Collation.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/CaseFolding.h"

namespace kv {
namespace {

std::u16string ToUtf16(const std::string& s) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(s.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* o = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << s;
  iconv_close(cd);
  std::u16string r((out.size() - outLeft) / 2, u'\0');
  for (size_t k = 0; k < r.size(); ++k)
    r[k] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * k]) |
                                 static_cast<unsigned char>(out[2 * k + 1]) << 8);
  return r;
}

// Every string sorts strictly before the next one, case-sensitively, in both
// encodings; this order is what stored indexes hold.
TEST(Collation, FixedOrder) {
  const std::vector<std::string> fixed = {
      "",
      "A",
      "a",
      "ab",
      "apple",
      "Banana",
      "banana",
      "bananas",
      "cherry",
      "STRASSE",
      "Strasse",
      "strasse",
      "zebra",
      "\xC3\x9F",              // ß
      "\xE1\xBA\x9E",          // capital sharp s folds to ß, ties, loses on code point
      "\xC3\x80pfel",          // Àpfel: accented letters follow the Latin alphabet
      "\xC3\xA0pfel",          // àpfel
      "\xC3\x89" "clair",      // Éclair
      "\xC3\xA9" "clair",      // éclair
      "\xC3\xA9" "clairs",
      "\xCE\xA3",              // Σ
      "\xCF\x82",              // final ς folds to σ as well
      "\xCF\x83",              // σ
      "\xD0\xAF",              // Я
      "\xD1\x8F",              // я
      "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
      "\xF0\x90\x90\x80",      // Deseret capital long I (U+10400)
      "\xF0\x90\x90\xA8",      // its small form (U+10428)
  };
  for (size_t k = 0; k + 1 < fixed.size(); ++k) {
    const std::string& a = fixed[k];
    const std::string& b = fixed[k + 1];
    EXPECT_EQ(CollateUtf8(a, b, false), -1) << k << ": " << a << " / " << b;
    EXPECT_EQ(CollateUtf8(b, a, false), 1) << k;
    EXPECT_EQ(CollateUtf16(ToUtf16(a), ToUtf16(b), false), -1) << k;
    EXPECT_EQ(CollateUtf16(ToUtf16(b), ToUtf16(a), false), 1) << k;
    EXPECT_EQ(CollateUtf8(a, a, false), 0);
  }
}

TEST(Collation, IgnoreCaseEquality) {
  struct Case {
    const char* a;
    const char* b;
    int ignoreCase;  // expected result with ignoreCase
  } cases[] = {
      {"apple", "APPLE", 0},
      {"Banana", "banana", 0},
      {"apple", "Banana", -1},
      {"\xC3\x89" "CLAIR", "\xC3\xA9" "clair", 0},   // ÉCLAIR = éclair
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", 0},  // ΣΑΣ = σας
      {"\xE2\x84\xAA", "k", 0},                      // Kelvin sign
      {"\xE2\x84\xA6", "\xCF\x89", 0},               // Ohm sign = ω
      {"\xE1\xBA\x9E", "\xC3\x9F", 0},               // ẞ = ß (simple fold)
      {"\xC3\x9F", "ss", 1},                         // no full folding: ß is not "ss"
      {"\xC4\xB0", "i", 1},                          // İ has no simple fold
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0},   // Deseret pair beyond the BMP
      {"abc", "abcd", -1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CollateUtf8(c.a, c.b, true), c.ignoreCase) << c.a << " / " << c.b;
    EXPECT_EQ(CollateUtf8(c.b, c.a, true), -c.ignoreCase) << c.a << " / " << c.b;
    EXPECT_EQ(CollateUtf16(ToUtf16(c.a), ToUtf16(c.b), true), c.ignoreCase) << c.a;
    EXPECT_EQ(CollateEqualUtf8(c.a, c.b, true), c.ignoreCase == 0);
  }
}

// Malformed UTF-8 still gives a total order in which distinct byte strings
// differ; the bytes of a cut sequence do not swallow the next character.
TEST(Collation, MalformedUtf8) {
  const std::vector<std::string> bad = {"\xC0\x80", std::string("\0", 1), "\xED\xA0\x80",
                                        "\xC3",     "\xC3" "a",           "\xFF",
                                        "\x80",     "\xF4\x90\x80\x80",   "\xE2\x82"};
  for (const auto& a : bad)
    for (const auto& b : bad) {
      const int r = CollateUtf8(a, b, false);
      EXPECT_EQ(r == 0, a == b);
      EXPECT_EQ(CollateUtf8(b, a, false), -r);
    }
  size_t i = 0;
  EXPECT_EQ(static_cast<uint32_t>(NextCodePointUtf8("\xC3" "a", i)), 0xDCC3u);
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(static_cast<uint32_t>(NextCodePointUtf8("\xC3" "a", i)), 0x61u);
}

// Skipping the common leading bytes must not change the result: against a
// plain decode-everything comparison, on byte strings (malformed ones too)
// that share long prefixes and differ inside a character.
TEST(Collation, SharedPrefixesAgreeWithFullDecoding) {
  auto reference = [](std::string_view a, std::string_view b, bool ic) {
    std::u32string x, y;
    for (size_t i = 0; i < a.size();) x += NextCodePointUtf8(a, i);
    for (size_t i = 0; i < b.size();) y += NextCodePointUtf8(b, i);
    std::u32string fx = x, fy = y;
    for (char32_t& c : fx) c = FoldCase(c);
    for (char32_t& c : fy) c = FoldCase(c);
    if (fx != fy || ic) return fx < fy ? -1 : (fy < fx ? 1 : 0);
    return x < y ? -1 : (y < x ? 1 : 0);
  };
  EXPECT_EQ(CollateUtf8("abcdefghij\xC3", "abcdefghij\xC3\xA9", false), 1);  // 0xDCC3 > U+00E9
  EXPECT_EQ(CollateUtf8("abcdefghij\xE2\x82\xAC", "abcdefghij\xE2\x82x", false), -1);
  const std::string pieces[] = {"a", "A", "\xC3", "\xA9", "\x89", "\xE2\x82", "\xAC", "\x80",
                                "\xCF\x83", "\xCE\xA3", "\xF0\x90\x90", "\xA8", "b"};
  std::mt19937 rng(13);
  for (int k = 0; k < 20000; ++k) {
    std::string prefix;
    for (int n = rng() % 12; n > 0; --n) prefix += pieces[rng() % std::size(pieces)];
    std::string a = prefix, b = prefix;
    for (int n = rng() % 4; n > 0; --n) a += pieces[rng() % std::size(pieces)];
    for (int n = rng() % 4; n > 0; --n) b += pieces[rng() % std::size(pieces)];
    for (bool ic : {false, true})
      ASSERT_EQ(CollateUtf8(a, b, ic), reference(a, b, ic)) << a << " / " << b << " " << ic;
  }
}

// Fixed-size fields (index keys): text ends at its first NUL or fills the
// field, and the bytes after the NUL are anything. Comparing the fields
// gives CollateUtf8 of the text, with prefixes long and short, across the
// eight-byte steps, differing in case, in ASCII or inside a character.
TEST(Collation, TerminatedFieldsAgreeWithMeasuredText) {
  const std::string pieces[] = {"a", "A", "b", "z", "Z", "0", "9", " ", "\xC3\xA9", "\xC3\x89", "\xC3", "\x80",
                                "\xCF\x83", "\xCE\xA3", "\xE6\x97\xA5", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"};
  std::mt19937 rng(29);
  auto field = [&](const std::string& text, size_t n) {
    std::string f = text.substr(0, n);
    if (f.size() < n) f += '\0';
    while (f.size() < n) f += static_cast<char>(rng() % 3 == 0 ? 0 : rng());  // what follows the end
    return f;
  };
  for (int k = 0; k < 20000; ++k) {
    std::string prefix;
    for (int n = rng() % 20; n > 0; --n) prefix += pieces[rng() % std::size(pieces)];
    std::string a = prefix, b = prefix;
    for (int n = rng() % 4; n > 0; --n) a += pieces[rng() % std::size(pieces)];
    for (int n = rng() % 4; n > 0; --n) b += pieces[rng() % std::size(pieces)];
    const size_t n = 1 + rng() % 48;
    const std::string fa = field(a, n), fb = field(b, n);
    const std::string ta = a.substr(0, n), tb = b.substr(0, n);
    for (bool ic : {false, true})
      ASSERT_EQ(CollateUtf8Terminated(fa.data(), fb.data(), n, ic), CollateUtf8(ta, tb, ic))
          << ta << " / " << tb << " in " << n << " " << ic;
  }
  EXPECT_EQ(CollateUtf8Terminated("abc\0x", "abc\0y", 5, false), 0);
  EXPECT_EQ(CollateUtf8Terminated("abcdefgh", "abcdefgi", 7, false), 0);
  EXPECT_EQ(CollateUtf8Terminated("abcdefgh\0", "abcdefghX", 9, false), -1);
}

// Random strings over a mixed alphabet: the UTF-8 and UTF-16 paths agree, the
// order is antisymmetric, and ignoring case never splits what case keeps equal.
TEST(Collation, Utf8AndUtf16Agree) {
  const std::vector<std::string> alphabet = {"a", "A", "b", "B", "z", "\xC3\xA9", "\xC3\x89",
                                             "\xCF\x83", "\xCF\x82", "\xCE\xA3", "\xE6\x97\xA5",
                                             "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", " "};
  std::mt19937 rng(7);
  auto make = [&] {
    std::string s;
    for (int n = rng() % 5; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int k = 0; k < 4000; ++k) {
    const std::string a = make(), b = make();
    for (bool ic : {false, true}) {
      const int r = CollateUtf8(a, b, ic);
      ASSERT_EQ(CollateUtf16(ToUtf16(a), ToUtf16(b), ic), r) << a << " / " << b;
      ASSERT_EQ(CollateUtf8(b, a, ic), -r);
    }
    if (CollateUtf8(a, b, false) == 0) {
      ASSERT_EQ(a, b);
    }
    if (CollateUtf8(a, b, true) != 0) {
      ASSERT_EQ(CollateUtf8(a, b, true), CollateUtf8(a, b, false));
    }
  }
}

// The generated table against the Unicode data file itself (package unicode-data).
TEST(CaseFolding, MatchesUnicodeData) {
  std::ifstream f("/usr/share/unicode/CaseFolding.txt");
  if (!f) GTEST_SKIP() << "CaseFolding.txt not installed";
  std::vector<char32_t> expect(0x110000);
  for (char32_t c = 0; c < expect.size(); ++c) expect[c] = c;
  std::string line;
  int mappings = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string code, status, mapping;
    std::getline(in, code, ';');
    std::getline(in, status, ';');
    std::getline(in, mapping, ';');
    if (status.find('C') == std::string::npos && status.find('S') == std::string::npos) continue;
    expect[std::stoul(code, nullptr, 16)] = static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
    ++mappings;
  }
  EXPECT_GT(mappings, 1400);
  for (char32_t c = 0; c < expect.size(); ++c) ASSERT_EQ(FoldCase(c), expect[c]) << std::hex << static_cast<uint32_t>(c);
  EXPECT_EQ(static_cast<uint32_t>(FoldCase(0x110000)), 0x110000u);
}

}  // namespace
}  // namespace kv
