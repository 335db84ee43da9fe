/*
 * Expands a printf-style format over a list of typed arguments and gives back no text at the first
 * mismatch. FormatChecked walks the format once, copying plain characters and splitting each
 * directive into flags, width, precision and conversion. The conversion turns the next argument
 * into bare text, which Pad then brings to the width. Arguments are consumed strictly in order,
 * and no state outlives a call.
 */
#include "common/Format.h"

#include <cstdio>

namespace kv {

namespace {

// Pads text to width, on the left unless left-aligned; zero padding keeps a sign in front.
std::string Pad(std::string text, int width, bool left, bool zero) {
  // The width is a minimum, so longer text passes through uncut.
  if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
  size_t fill = static_cast<size_t>(width) - text.size();
  if (left) return text + std::string(fill, ' ');
  if (zero) {
    // "-42" at width 6 has a fill of 3 inserted at index 1, giving "-00042".
    size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    text.insert(at, fill, '0');
    return text;
  }
  return std::string(fill, ' ') + text;
}

// Digits of an integer with at least `precision` digits (the "%.5d" form).
std::string IntText(bool negative, uint64_t magnitude, int base, bool upper, int precision) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The body runs once even for 0, so zero prints as "0", also at precision 0.
  do {
    out.insert(out.begin(), digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  if (precision > 0 && static_cast<int>(out.size()) < precision)
    out.insert(0, static_cast<size_t>(precision) - out.size(), '0');
  // The sign goes on last and does not count toward the precision: -7 with "%.3d" gives "-007".
  if (negative) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::optional<std::string> FormatChecked(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  size_t next = 0;
  for (size_t k = 0; k < fmt.size(); ++k) {
    char c = fmt[k];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++k >= fmt.size()) return std::nullopt;
    if (fmt[k] == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false;
    // Leading zeros are taken as the flag, so "%08x" sets zero and leaves 8 for the width.
    for (; k < fmt.size() && (fmt[k] == '-' || fmt[k] == '0'); ++k) (fmt[k] == '-' ? left : zero) = true;
    int width = 0, precision = -1;
    for (; k < fmt.size() && fmt[k] >= '0' && fmt[k] <= '9'; ++k) width = width * 10 + (fmt[k] - '0');
    // A '.' without digits means precision 0, while -1 marks that none was given.
    if (k < fmt.size() && fmt[k] == '.') {
      precision = 0;
      for (++k; k < fmt.size() && fmt[k] >= '0' && fmt[k] <= '9'; ++k)
        precision = precision * 10 + (fmt[k] - '0');
    }
    // Length modifiers of C's printf are accepted and ignored: every integer is 64-bit here.
    while (k < fmt.size() && (fmt[k] == 'l' || fmt[k] == 'h' || fmt[k] == 'z' || fmt[k] == 'j')) ++k;
    if (k >= fmt.size() || next >= args.size() || width > 4096 || precision > 4096) return std::nullopt;
    const FormatArg& a = args[next++];
    bool isInt = a.kind == FormatArg::Kind::Signed || a.kind == FormatArg::Kind::Unsigned;
    bool negative = a.kind == FormatArg::Kind::Signed && a.i < 0;
    // Negating in unsigned arithmetic keeps the lowest int64_t value defined; its magnitude is
    // 2^63.
    uint64_t magnitude = a.kind == FormatArg::Kind::Signed
                             ? (negative ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i))
                             : a.u;
    std::string text;
    switch (fmt[k]) {
      case 'd':
      case 'i':
      case 'u':
        if (!isInt) return std::nullopt;
        text = IntText(negative, magnitude, 10, false, precision);
        break;
      case 'x':
      case 'X':
        if (!isInt) return std::nullopt;
        // Negative values show their 64-bit two's complement, as an unsigned conversion would.
        text = IntText(false, a.kind == FormatArg::Kind::Signed ? static_cast<uint64_t>(a.i) : a.u, 16,
                       fmt[k] == 'X', precision);
        break;
      case 'c':
        if (!isInt) return std::nullopt;
        text = std::string(1, static_cast<char>(magnitude));
        break;
      case 's':
        if (a.kind != FormatArg::Kind::Text) return std::nullopt;
        text = std::string(a.s.substr(0, precision >= 0 ? static_cast<size_t>(precision) : a.s.size()));
        break;
      case 'p': {
        if (a.kind != FormatArg::Kind::Pointer) return std::nullopt;
        // The address is padded to at least 8 upper-case digits, so 0x1234 gives "00001234";
        // longer ones print in full.
        text = IntText(false, reinterpret_cast<uintptr_t>(a.p), 16, true, 8);
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        if (a.kind != FormatArg::Kind::Float) return std::nullopt;
        char directive[16];
        // 'n' and 'm' are not passed on to snprintf, where they mean something else; both print as
        // 'f'.
        char conv = (fmt[k] == 'n' || fmt[k] == 'm') ? 'f' : fmt[k];
        int prec = precision >= 0 ? precision : (fmt[k] == 'g' ? 15 : 2);
        std::snprintf(directive, sizeof directive, "%%.%d%c", prec, conv);
        char buf[512];
        int n = std::snprintf(buf, sizeof buf, directive, a.f);
        if (n < 0) return std::nullopt;
        // snprintf returns the length it wanted, which can exceed the buffer, so the text is
        // capped at the 511 characters that were written.
        text.assign(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
        break;
      }
      default:
        return std::nullopt;
    }
    out += Pad(std::move(text), width, left, zero && !left);
  }
  // Leftover arguments are a mismatch too.
  if (next != args.size()) return std::nullopt;
  return out;
}

}  // namespace kv
