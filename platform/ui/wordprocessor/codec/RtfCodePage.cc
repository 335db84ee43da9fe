/*
 * Converts 8-bit text to UTF-16 through iconv and finds the byte for a single character. A
 * single-byte page is converted once, in the constructor, into a 256-entry table that Decode and
 * Encode then read; a multi-byte page opens a converter on each Decode call. RtfCodePage hands out
 * instances from a process-wide cache under a mutex. An instance does not change after
 * construction, so the returned reference is used without the lock.
 */
#include "platform/ui/wordprocessor/codec/RtfCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kv::ui::wp {
namespace {

std::string IconvName(int CodePage) {
  if (CodePage == 10000) return "MACINTOSH";
  return "CP" + std::to_string(CodePage);
}

bool IsMultiByte(int CodePage) {
  return CodePage == 932 || CodePage == 936 || CodePage == 949 || CodePage == 950 ||
         CodePage == 1361;
}

// Converts Bytes from Name to UTF-16LE; false when iconv refuses a byte.
bool Convert(const std::string& Name, std::string_view Bytes, std::u16string& Out) {
  iconv_t Cd = iconv_open("UTF-16LE", Name.c_str());
  if (Cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string In(Bytes);
  // Four output bytes per input byte leave room for a surrogate pair from each one.
  std::string Buf(In.size() * 4 + 8, '\0');
  char* InP = In.data();
  size_t InLeft = In.size();
  char* OutP = Buf.data();
  size_t OutLeft = Buf.size();
  bool Ok = true;
  while (InLeft > 0) {
    // On failure iconv has already moved InP and InLeft past what it converted, so the loop
    // resumes at the refused byte. A cut-off multi-byte character at the end is refused too and
    // gets a mark.
    if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) != static_cast<size_t>(-1)) break;
    // Skip one byte that does not convert and mark it.
    Ok = false;
    InP++;
    InLeft--;
    if (OutLeft >= 2) {
      *OutP++ = static_cast<char>(0xFD);
      *OutP++ = static_cast<char>(0xFF);
      OutLeft -= 2;
    }
  }
  iconv_close(Cd);
  const size_t Produced = Buf.size() - OutLeft;
  // Units are joined low byte first: 0x22 0x20 becomes 0x2022. The casts keep bytes from 0x80 up
  // from being sign-extended.
  for (size_t I = 0; I + 1 < Produced; I += 2)
    Out.push_back(static_cast<char16_t>(static_cast<uint8_t>(Buf[I]) |
                                        (static_cast<uint8_t>(Buf[I + 1]) << 8)));
  return Ok;
}

}  // namespace

// An unlisted charset gives 0 as well, which the parser takes as "use the document's default
// page".
int CodePageOfCharset(int Charset) {
  switch (Charset) {
    case 0: return 0;  // ANSI: the document's code page
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

TRtfCodePage::TRtfCodePage(int CodePage) : FCodePage(CodePage) {
  const std::string Name = IconvName(CodePage);
  iconv_t Probe = iconv_open("UTF-16LE", Name.c_str());
  if (Probe == reinterpret_cast<iconv_t>(-1)) {
    FCodePage = 1252;
  } else {
    iconv_close(Probe);
  }
  // Decided after the fallback above, so a multi-byte page that iconv does not offer is treated as
  // single-byte 1252.
  FSingleByte = !IsMultiByte(FCodePage);
  for (int B = 0; B < 256; B++) FTable[B] = static_cast<char16_t>(B);
  if (!FSingleByte) return;
  const std::string Real = IconvName(FCodePage);
  for (int B = 0x80; B < 256; B++) {
    std::u16string One;
    const char Byte = static_cast<char>(B);
    Convert(Real, std::string_view(&Byte, 1), One);
    FTable[B] = One.size() == 1 ? One[0] : u'\uFFFD';
  }
}

void TRtfCodePage::Decode(std::string_view Bytes, std::u16string& Out) const {
  if (FSingleByte) {
    for (const char C : Bytes) Out.push_back(FTable[static_cast<uint8_t>(C)]);
    return;
  }
  Convert(IconvName(FCodePage), Bytes, Out);
}

// Searches the upper half of the table, and the lowest matching byte wins: in 1252, U+20AC gives
// 0x80. Multi-byte pages answer for ASCII alone.
int TRtfCodePage::Encode(char16_t C) const {
  if (!FSingleByte) return C < 0x80 ? C : -1;
  if (C < 0x80) return C;
  for (int B = 0x80; B < 256; B++)
    if (FTable[B] == C) return B;
  return -1;
}

const TRtfCodePage& RtfCodePage(int CodePage) {
  // Only known pages get an instance of their own, so input cannot grow the cache.
  static const int Known[] = {437, 708, 720, 737, 775, 850, 852, 855, 857, 860, 861, 862,
                              863, 864, 865, 866, 869, 874, 932, 936, 949, 950, 1250, 1251,
                              1252, 1253, 1254, 1255, 1256, 1257, 1258, 1361, 10000};
  if (std::find(std::begin(Known), std::end(Known), CodePage) == std::end(Known)) CodePage = 1252;
  static std::mutex Lock;
  static std::map<int, std::unique_ptr<TRtfCodePage>> Pages;
  std::lock_guard<std::mutex> Guard(Lock);
  // Built under the lock, so two threads asking for the same page share one instance. The
  // unique_ptr keeps its address fixed while the map grows, and the parser holds on to that
  // address.
  auto& Slot = Pages[CodePage];
  if (!Slot) Slot = std::make_unique<TRtfCodePage>(CodePage);
  return *Slot;
}

}  // namespace kv::ui::wp
