/*
 * Turns bytes into text and back through format objects looked up by number. Both entry points
 * hand a lambda to Convert, which settles null, empty and zero-terminated input, finds the format,
 * has it validate the input and only then converts. The table-driven formats get their alphabet
 * from a virtual CharTable, so HEXL and XX override the table and inherit the algorithm. Hex and
 * Base64 decoding pass over unknown characters without reporting them, so they rely on that
 * earlier validation. The registry is shared by all threads and guarded by RegistryLock.
 */
#include "engine/base/crypto/StringFormat.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/Format.h"

namespace kv::engine {

namespace {

using namespace std::string_view_literals;

// Value characters first, then the characters accepted and skipped.
constexpr std::string_view HexTable =
    "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
constexpr std::string_view HexLowerTable =
    "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
constexpr std::string_view Mime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r"sv;
constexpr std::string_view UUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r"sv;
constexpr std::string_view XXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r"sv;
// Positions carry meaning: the first 16 or 64 indexes are the values of their characters, and in
// Mime64Table index 64 is '='. Pinning the sizes makes a character lost or added in an edit stop
// the build.
static_assert(HexTable.size() == 48 && HexLowerTable.size() == 48 && Mime64Table.size() == 85 &&
              UUTable.size() == 68 && XXTable.size() == 74);

constexpr int UULineBytes = 45;

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

EStringFormat InvalidText(const TStringFormat& format) {
  return EStringFormat(*FormatChecked("Input is not an valid %s Format.", format.DisplayName()));
}

// Four characters of 6 bits each for up to three bytes, high bits first;
// a missing byte counts as 0.
void EncodeGroup(const uint8_t* in, int64_t n, std::string_view table, char* out) {
  // For the single byte 0x41, acc is 0x410000 and the four indexes are 16, 16, 0 and 0. n must be
  // at least 1, since in[0] is read untested.
  uint32_t acc = static_cast<uint32_t>(in[0]) << 16 | (n > 1 ? in[1] << 8 : 0) | (n > 2 ? in[2] : 0);
  for (int k = 0; k < 4; ++k) out[k] = table[(acc >> (18 - 6 * k)) & 63];
}

std::mutex RegistryLock;

// Callers hold RegistryLock while they use the returned reference. The vector stores bare pointers
// and owns nothing; the built-in formats are statics constructed before it and so outlive it.
std::vector<const TStringFormat*>& Registry() {
  static const TStringFormat copy;
  static const TStringFormat_HEX hex;
  static const TStringFormat_HEXL hexl;
  static const TStringFormat_MIME64 mime64;
  static const TStringFormat_UU uu;
  static const TStringFormat_XX xx;
  static std::vector<const TStringFormat*> formats = {&copy, &hex, &hexl, &mime64, &uu, &xx};
  return formats;
}

}  // namespace

// N limits the search to the front of the table, which is how callers tell value characters from
// skipped ones: in Mime64Table '=' is found with N = 65 but gives -1 with N = 64. A negative N
// searches nothing.
int IndexOfChar(char Char, std::string_view Table, int N) {
  size_t limit = std::min<size_t>(N < 0 ? 0 : static_cast<size_t>(N), Table.size());
  size_t at = Table.substr(0, limit).find(Char);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string_view ShortClassName(std::string_view ClassName) {
  size_t at = ClassName.find('_');
  return at == std::string_view::npos ? ClassName : ClassName.substr(at + 1);
}

// ---- identity

std::string TStringFormat::TextToBinary(const char* Text, int64_t Length) const {
  return std::string(Text, static_cast<size_t>(Length));
}

std::string TStringFormat::BinaryToText(const void* Data, int64_t Length) const {
  return std::string(static_cast<const char*>(Data), static_cast<size_t>(Length));
}

// ---- hexadecimal

std::string_view TStringFormat_HEX::CharTable() const { return HexTable; }
std::string_view TStringFormat_HEXL::CharTable() const { return HexLowerTable; }

// Tests only membership in the table, not digit count or order, so "ABC" passes and the decoder
// then drops the C. Base64 inherits this test and applies it to its own table.
bool TStringFormat_HEX::IsValidInput(const void* Data, int64_t Length, bool TextSide) const {
  if (!TextSide) return true;
  std::string_view table = CharTable();
  const char* text = static_cast<const char*>(Data);
  for (int64_t i = 0; i < Length; ++i)
    if (table.find(text[i]) == std::string_view::npos) return false;
  return true;
}

std::string TStringFormat_HEX::TextToBinary(const char* Text, int64_t Length) const {
  std::string out;
  out.reserve(static_cast<size_t>(Length / 2 + 1));
  bool marked = false;  // a prefix mark was seen
  int high = -1;        // the pending high half-byte
  for (int64_t i = 0; i < Length; ++i) {
    char c = Text[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v >= 0) {
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>(high << 4 | v);
        high = -1;
      }
    } else if ((c == 'X' || c == 'x' || c == '$') && !marked) {
      // The first prefix mark starts the value over.
      marked = true;
      // This removes the 0 of a prefix: in "0x1F" the 0 is waiting in high when x arrives and
      // would otherwise pair with the 1. Later marks are merely skipped, so "x12x34" gives the
      // bytes 12 34.
      out.clear();
      high = -1;
    }
  }
  return out;  // an unpaired last half-byte is dropped
}

std::string TStringFormat_HEX::BinaryToText(const void* Data, int64_t Length) const {
  std::string_view digits = CharTable().substr(0, 16);
  std::string out(static_cast<size_t>(Length) * 2, '\0');
  for (int64_t i = 0; i < Length; ++i) {
    out[2 * i] = digits[Bytes(Data)[i] >> 4];
    out[2 * i + 1] = digits[Bytes(Data)[i] & 15];
  }
  return out;
}

// ---- Base64

std::string_view TStringFormat_MIME64::CharTable() const { return Mime64Table; }

std::string TStringFormat_MIME64::BinaryToText(const void* Data, int64_t Length) const {
  std::string out(static_cast<size_t>((Length + 2) / 3 * 4), '\0');
  char* o = out.data();
  for (int64_t i = 0; i < Length; i += 3, o += 4) {
    int64_t n = std::min<int64_t>(3, Length - i);
    EncodeGroup(Bytes(Data) + i, n, Mime64Table, o);
    // n bytes need n + 1 characters; the others, which EncodeGroup wrote as value 0, become '='.
    // One byte leaves two marks, two bytes leave one.
    for (int64_t k = n + 1; k < 4; ++k) o[k] = '=';
  }
  return out;
}

// Characters outside the 64 values and '=' (line breaks, spaces) are
// dropped before the text is completed to whole groups, so text with line
// breaks decodes like the same text without them. Each '=' takes one byte
// off its own group.
std::string TStringFormat_MIME64::TextToBinary(const char* Text, int64_t Length) const {
  std::string kept;
  kept.reserve(static_cast<size_t>(Length) + 3);
  for (int64_t i = 0; i < Length; ++i)
    if (IndexOfChar(Text[i], Mime64Table, 65) >= 0) kept += Text[i];
  while (kept.size() % 4 != 0) kept += '=';
  std::string out;
  out.reserve(kept.size() / 4 * 3);
  for (size_t g = 0; g < kept.size(); g += 4) {
    uint32_t acc = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      // With N = 64 a '=' comes back as -1, so it adds zero bits and counts as a pad. "QQ==" gives
      // acc 0x410000 and two pads, hence the single byte 0x41. Three or more pads yield nothing,
      // so a lone trailing character is lost.
      int v = IndexOfChar(kept[g + k], Mime64Table, 64);
      acc = acc << 6 | (v < 0 ? 0 : static_cast<uint32_t>(v));
      pads += v < 0;
    }
    for (int k = 0; k < 3 - pads; ++k) out += static_cast<char>(acc >> (16 - 8 * k));
  }
  return out;
}

// ---- UU and XX

std::string_view TStringFormat_UU::CharTable() const { return UUTable; }
std::string_view TStringFormat_XX::CharTable() const { return XXTable; }

// Alternates between two states: at a line start the character must be a length of 0 to 45, and
// inside a line the value characters owed are counted down. Lengths 1 to 3 owe 4 characters, 45
// owes 60, and 0 owes none, so another length follows. Spaces and line breaks pass inside a line
// but are refused at its start, where their index exceeds 45. Text that stops in mid-line is
// invalid.
bool TStringFormat_UU::IsValidInput(const void* Data, int64_t Length, bool TextSide) const {
  if (!TextSide) return true;
  std::string_view table = CharTable();
  const char* text = static_cast<const char*>(Data);
  int64_t expected = 0;  // value characters still due in the current line
  bool inLine = false;
  for (int64_t i = 0; i < Length; ++i) {
    int v = IndexOfChar(text[i], table, static_cast<int>(table.size()));
    if (v < 0) return false;
    if (!inLine) {
      if (v > UULineBytes) return false;
      expected = 4 * ((v + 2) / 3);
      inLine = expected > 0;
    } else if (v < 64 && --expected == 0) {
      inLine = false;
    }
  }
  return !inLine;
}

std::string TStringFormat_UU::BinaryToText(const void* Data, int64_t Length) const {
  std::string_view table = CharTable();
  std::string out;
  out.reserve(static_cast<size_t>((Length + UULineBytes - 1) / UULineBytes + (Length + 2) / 3 * 4));
  for (int64_t line = 0; line < Length; line += UULineBytes) {
    int64_t n = std::min<int64_t>(UULineBytes, Length - line);
    out += table[n];
    for (int64_t i = 0; i < n; i += 3) {
      char group[4];
      EncodeGroup(Bytes(Data) + line + i, std::min<int64_t>(3, n - i), table, group);
      out.append(group, 4);
    }
  }
  return out;
}

// Reads a length, then as many groups of four value characters as it calls for. A bad length or a
// cut-off line throws here too, so a direct call without IsValidInput does not read past the end.
std::string TStringFormat_UU::TextToBinary(const char* Text, int64_t Length) const {
  std::string_view table = CharTable();
  std::string out;
  int64_t i = 0;
  while (i < Length) {
    int n = IndexOfChar(Text[i++], table, 64);
    if (n < 0 || n > UULineBytes) throw InvalidText(*this);
    for (; n > 0; n -= 3) {
      uint32_t acc = 0;
      for (int k = 0; k < 4;) {
        if (i >= Length) throw InvalidText(*this);  // the line ends early
        int v = IndexOfChar(Text[i++], table, 64);
        if (v < 0) continue;
        acc = acc << 6 | static_cast<uint32_t>(v);
        ++k;
      }
      // The last group gives only the bytes still due: a length of 4 takes three from the first
      // group and one from the second.
      for (int k = 0; k < std::min(n, 3); ++k) out += static_cast<char>(acc >> (16 - 8 * k));
    }
  }
  return out;
}

// ---- registry and entry points

const TStringFormat* FindStringFormat(int32_t FormatId) {
  if (FormatId == -1) FormatId = DefaultStringFormatId;
  std::lock_guard guard(RegistryLock);
  for (const TStringFormat* f : Registry())
    if (f->FormatId() == FormatId) return f;
  return nullptr;
}

// Stores the pointers as given, so each object must outlive its use through the registry. If
// Formats holds one id twice, the later object wins.
void RegisterStringFormats(std::span<const TStringFormat* const> Formats) {
  std::lock_guard guard(RegistryLock);
  auto& registry = Registry();
  for (const TStringFormat* f : Formats) {
    // An object with id -1 could not be found again, since FindStringFormat turns -1 into the
    // default id before searching.
    if (f == nullptr || f->FormatId() == -1) continue;
    bool replaced = false;
    for (auto& slot : registry)
      if (slot->FormatId() == f->FormatId()) {
        slot = f;
        replaced = true;
        break;
      }
    if (!replaced) registry.push_back(f);
  }
}

namespace {

// The steps both entry points share: empty input and format 0 give empty
// results without consulting the registry; the input is validated before
// it is converted.
template <class F>
std::string Convert(const void* Data, int64_t Length, int32_t FormatId, bool TextSide, const char* refused,
                    F convert) {
  if (Data == nullptr || FormatId == 0) return {};
  // -1 means zero-terminated, so binary data with an embedded zero byte needs its real length.
  // Other negative lengths count as empty.
  if (Length == -1) Length = static_cast<int64_t>(std::strlen(static_cast<const char*>(Data)));
  if (Length <= 0) return {};
  const TStringFormat* format = FindStringFormat(FormatId);
  if (format == nullptr) throw EStringFormat(*FormatChecked("String Format \"%d\" not exists.", FormatId));
  if (!format->IsValidInput(Data, Length, TextSide))
    throw EStringFormat(*FormatChecked(refused, format->DisplayName()));
  return convert(*format, Length);
}

}  // namespace

std::string EncodeStringFormat(const void* Data, int64_t Length, int32_t FormatId) {
  return Convert(Data, Length, FormatId, false, "Input can not be convert to %s Format.",
                 [&](const TStringFormat& f, int64_t n) { return f.BinaryToText(Data, n); });
}

std::string DecodeStringFormat(const void* Data, int64_t Length, int32_t FormatId) {
  return Convert(Data, Length, FormatId, true, "Input is not an valid %s Format.", [&](const TStringFormat& f, int64_t n) {
    return f.TextToBinary(static_cast<const char*>(Data), n);
  });
}

}  // namespace kv::engine
