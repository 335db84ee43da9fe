/*
 * Turns eight-bit text of unknown encoding into a QString and cleans control characters out of
 * cell text. Decoding tries ASCII, then strict UTF-8, and falls back to Windows-1252, which
 * accepts any byte; the strict check matters because it alone decides between the last two.
 */
#include "platform/ui/sheetgrid/codec/CellText.h"

namespace kv::ui::grid {

namespace {
// Windows-1252 code points of the bytes 0x80..0x9F; the rest match Latin-1.
// Bytes the code page leaves undefined keep their C1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

bool IsValidUtf8(const char* Data, size_t Size) {
  const auto* P = reinterpret_cast<const unsigned char*>(Data);
  size_t I = 0;
  while (I < Size) {
    const unsigned char B = P[I];
    if (B < 0x80) {
      I++;
      continue;
    }
    int Len;
    unsigned Min;
    unsigned Cp;
    if ((B & 0xE0) == 0xC0) Len = 2, Min = 0x80, Cp = B & 0x1F;
    else if ((B & 0xF0) == 0xE0) Len = 3, Min = 0x800, Cp = B & 0x0F;
    else if ((B & 0xF8) == 0xF0) Len = 4, Min = 0x10000, Cp = B & 0x07;
    else return false;
    if (Size - I < static_cast<size_t>(Len)) return false;
    for (int K = 1; K < Len; K++) {
      if ((P[I + K] & 0xC0) != 0x80) return false;
      Cp = (Cp << 6) | (P[I + K] & 0x3F);
    }
    // Min turns away overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    // Surrogates and values above 0x10FFFF are not valid in UTF-8 either.
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
    I += Len;
  }
  return true;
}

QString DecodeEightBitText(const char* Data, size_t Size) {
  bool Ascii = true;
  for (size_t I = 0; I < Size && Ascii; I++) Ascii = static_cast<unsigned char>(Data[I]) < 0x80;
  if (Ascii) return QString::fromLatin1(Data, static_cast<qsizetype>(Size));
  if (IsValidUtf8(Data, Size)) return QString::fromUtf8(Data, static_cast<qsizetype>(Size));
  // Each byte gives one character here, so the size is known: 0x80 becomes U+20AC through the
  // table, while 0xE9 stays U+00E9.
  QString Out(static_cast<qsizetype>(Size), Qt::Uninitialized);
  for (size_t I = 0; I < Size; I++) {
    const auto B = static_cast<unsigned char>(Data[I]);
    Out[static_cast<qsizetype>(I)] = QChar(B >= 0x80 && B < 0xA0 ? kCp1252High[B - 0x80] : char16_t(B));
  }
  return Out;
}

QString NormalizeCellText(const QString& Text) {
  bool Clean = true;
  for (QChar C : Text)
    if (C == u'\r' || C == u'\b' || C == u'\t') {
      Clean = false;
      break;
    }
  if (Clean) return Text;
  QString Out;
  Out.reserve(Text.size());
  for (qsizetype I = 0; I < Text.size(); I++) {
    const QChar C = Text[I];
    if (C == u'\r') {
      Out += u'\n';
      if (I + 1 < Text.size() && Text[I + 1] == u'\n') I++;
    } else if (C != u'\b') {
      Out += C;
    }
  }
  // This runs after carriage returns have become line feeds, so they count as line breaks too. A
  // tab in text of a single line is kept.
  if (Out.contains(u'\n')) Out.replace(u'\t', u' ');
  return Out;
}

}  // namespace kv::ui::grid
