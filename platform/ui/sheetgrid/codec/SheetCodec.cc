/*
 * Turns a TSheetData into the bytes of the sheet file and back, in memory or through a file.
 * Saving sizes one buffer, then writes the counts, the widths and the non-empty cells through a
 * moving pointer. Loading goes line by line: the counts on the first line fix the sheet's size,
 * and the later lines fill it. The file functions add only opening, reading and committing around
 * that pair.
 */
#include "platform/ui/sheetgrid/codec/SheetCodec.h"

#include <QFile>
#include <QSaveFile>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/ui/sheetgrid/codec/BoundedRead.h"
#include "platform/ui/sheetgrid/codec/CellText.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"

namespace kv::ui::grid {

namespace {

// A whole field as a decimal int; false for anything else (empty, signs
// other than a leading '-', spaces, overflow).
bool ParseInt(std::string_view Field, int& Value) {
  if (Field.empty()) return false;
  const auto R = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
  // from_chars stops at the first character that is no digit, so the end pointer has to be
  // compared too: "12x" parses as 12 but leaves the x, and the field is refused.
  return R.ec == std::errc() && R.ptr == Field.data() + Field.size();
}

[[noreturn]] void Corrupt(const QString& Name) {
  throw ESheetError("File contains no data or corrupt file " + Name);
}


// Writes Value in decimal at P; the position after it.
char* PutInt(char* P, int Value) { return std::to_chars(P, P + 12, Value).ptr; }

// Writes Text as UTF-8 at P with CR and LF substituted; the position after
// it. A lone surrogate becomes '?', as Qt's own encoder writes it.
char* PutCellText(char* P, const QString& Text) {
  const char16_t* U = reinterpret_cast<const char16_t*>(Text.constData());
  const qsizetype N = Text.size();
  for (qsizetype I = 0; I < N; I++) {
    char32_t C = U[I];
    if (C < 0x80) {
      *P++ = C == u'\r' ? kCrSubstitute : C == u'\n' ? kLfSubstitute : static_cast<char>(C);
      continue;
    }
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < N && U[I + 1] >= 0xDC00 && U[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (U[++I] - 0xDC00);
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      *P++ = '?';
      continue;
    }
    if (C < 0x800) {
      *P++ = static_cast<char>(0xC0 | (C >> 6));
    } else if (C < 0x10000) {
      *P++ = static_cast<char>(0xE0 | (C >> 12));
      *P++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    } else {
      *P++ = static_cast<char>(0xF0 | (C >> 18));
      *P++ = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      *P++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    }
    *P++ = static_cast<char>(0x80 | (C & 0x3F));
  }
  return P;
}

}  // namespace

QByteArray SaveSheet(const TSheetData& Sheet) {
  // One buffer large enough for everything, cut to size at the end: at most
  // 3 bytes per UTF-16 unit, 11 per number, and the separators.
  qsizetype Max = 32 + static_cast<qsizetype>(Sheet.ColCount()) * 32;
  // PutInt and PutCellText do not know where the buffer ends, so this sum has to cover whatever
  // the loops below write. The 32 per cell holds two numbers of up to 11 characters, two commas
  // and the line end, 26 in all.
  for (int R = 0; R < Sheet.RowCount(); R++)
    for (const TCellEntry& E : Sheet.RowCells(R)) Max += 32 + 3 * E.Text.size();
  QByteArray Out(Max, Qt::Uninitialized);
  char* const Start = Out.data();
  char* P = Start;
  auto Put = [&P](const char* Text) {
    while (*Text) *P++ = *Text++;
  };
  P = PutInt(P, Sheet.ColCount());
  *P++ = ',';
  P = PutInt(P, Sheet.RowCount());
  Put(kLineEnd);
  for (int C = 0; C < Sheet.ColCount(); C++) {
    Put(kWidthPrefix);
    P = PutInt(P, C);
    *P++ = ',';
    P = PutInt(P, Sheet.ColWidth(C));
    Put(kLineEnd);
  }
  // Rows go out in order and their cells by column, so on loading SetCell can append instead of
  // searching for the place.
  for (int R = 0; R < Sheet.RowCount(); R++) {
    for (const TCellEntry& E : Sheet.RowCells(R)) {
      P = PutInt(P, E.Col);
      *P++ = ',';
      P = PutInt(P, R);
      *P++ = ',';
      P = PutCellText(P, E.Text);
      Put(kLineEnd);
    }
  }
  Out.truncate(P - Start);
  return Out;
}

TSheetData LoadSheet(const QByteArray& Bytes, const QString& Name) {
  const std::string_view All(Bytes.constData(), static_cast<size_t>(Bytes.size()));
  size_t Pos = 0;
  // The next line without its CR LF (or LF); false at the end.
  auto NextLine = [&](std::string_view& Line) {
    if (Pos >= All.size()) return false;
    size_t End = All.find('\n', Pos);
    if (End == std::string_view::npos) End = All.size();
    Line = All.substr(Pos, End - Pos);
    // A CR here belongs to the line end, since PutCellText writes a cell's own CR as a substitute
    // byte.
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Pos = End + 1;
    return true;
  };

  std::string_view Line;
  if (!NextLine(Line)) Corrupt(Name);
  const size_t Comma = Line.find(',');
  int Cols = 0, Rows = 0;
  if (Comma == std::string_view::npos || !ParseInt(Line.substr(0, Comma), Cols) ||
      !ParseInt(Line.substr(Comma + 1), Rows))
    Corrupt(Name);
  // Checked before the sheet is built, because its constructor would quietly clamp the counts and
  // the file would load at another size.
  if (Cols <= 0 || Rows <= 0 || Cols > kMaxColCount || Rows > kMaxRowCount) Corrupt(Name);

  TSheetData Sheet(Cols, Rows);
  const std::string_view Prefix(kWidthPrefix);
  while (NextLine(Line)) {
    if (Line.empty()) continue;
    if (Line.substr(0, Prefix.size()) == Prefix) {
      const std::string_view Rest = Line.substr(Prefix.size());
      const size_t C1 = Rest.find(',');
      int Col = 0, Width = 0;
      if (C1 == std::string_view::npos || !ParseInt(Rest.substr(0, C1), Col) ||
          !ParseInt(Rest.substr(C1 + 1), Width))
        Corrupt(Name);
      Sheet.SetColWidth(Col, Width);  // ignored outside, clamped inside
      continue;
    }
    const size_t C1 = Line.find(',');
    // Only the first two commas split the line, so the text may hold commas without quoting:
    // "3,7,a,b" is column 3, row 7, text "a,b".
    const size_t C2 = C1 == std::string_view::npos ? C1 : Line.find(',', C1 + 1);
    int Col = 0, Row = 0;
    if (C2 == std::string_view::npos || !ParseInt(Line.substr(0, C1), Col) ||
        !ParseInt(Line.substr(C1 + 1, C2 - C1 - 1), Row))
      Corrupt(Name);
    if (Col < 0 || Col >= Cols || Row < 0 || Row >= Rows) continue;
    std::string_view Text = Line.substr(C2 + 1);
    // Without a substituted LF, a byte 9 is an ordinary tab and has to stay. Each cell is decoded
    // by itself, so invalid UTF-8 in one does not change how the others are read.
    if (Text.find(kLfSubstitute) == std::string_view::npos) {
      Sheet.SetCell(Col, Row, DecodeEightBitText(Text.data(), Text.size()));
    } else {
      std::string Restored(Text);
      for (char& B : Restored) {
        if (B == kCrSubstitute) B = '\r';
        else if (B == kLfSubstitute) B = '\n';
      }
      Sheet.SetCell(Col, Row, DecodeEightBitText(Restored.data(), Restored.size()));
    }
  }
  return Sheet;
}

void SaveSheetToFile(const TSheetData& Sheet, const QString& Path) {
  const QByteArray Bytes = SaveSheet(Sheet);
  QSaveFile File(Path);
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure at
  // any of the three steps leaves an existing file as it was.
  if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit())
    throw ESheetError("Cannot Create " + Path);
}

TSheetData LoadSheetFromFile(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) throw ESheetError("Cannot open file " + Path);
  const auto Bytes = ReadBounded(File, kMaxSheetFileSize);
  if (!Bytes) Corrupt(Path);
  return LoadSheet(*Bytes, Path);
}

}  // namespace kv::ui::grid
