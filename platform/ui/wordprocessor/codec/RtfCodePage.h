// 8-bit text of RTF (raw bytes and \'xx) in the code page of \ansicpg, of the
// font's \fcharset or \cpg, turned into UTF-16 through the C library's iconv.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv::ui::wp {

// The code page a font charset number stands for (0: the document's own).
int CodePageOfCharset(int Charset);

class TRtfCodePage {
 public:
  // An unknown or unsupported code page reads as 1252.
  explicit TRtfCodePage(int CodePage);
  int CodePage() const { return FCodePage; }
  // Appends the characters of Bytes to Out; a byte that does not convert
  // gives U+FFFD. A multi-byte code page needs the lead and trail byte in one call.
  void Decode(std::string_view Bytes, std::u16string& Out) const;
  // The byte that stands for C in this code page, or -1 (single-byte pages only).
  int Encode(char16_t C) const;

 private:
  int FCodePage;
  bool FSingleByte = true;
  std::array<char16_t, 256> FTable{};  // byte -> character for single-byte pages
};

// One shared, immutable instance per code page.
const TRtfCodePage& RtfCodePage(int CodePage);

}  // namespace kv::ui::wp
