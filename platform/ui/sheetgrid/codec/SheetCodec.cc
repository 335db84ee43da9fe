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

void AppendInt(QByteArray& Out, int Value) {
  char Buf[16];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value);
  Out.append(Buf, R.ptr - Buf);
}

// A whole field as a decimal int; false for anything else (empty, signs
// other than a leading '-', spaces, overflow).
bool ParseInt(std::string_view Field, int& Value) {
  if (Field.empty()) return false;
  const auto R = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
  return R.ec == std::errc() && R.ptr == Field.data() + Field.size();
}

[[noreturn]] void Corrupt(const QString& Name) {
  throw ESheetError("File contains no data or corrupt file " + Name);
}

}  // namespace

QByteArray SaveSheet(const TSheetData& Sheet) {
  QByteArray Out;
  Out.reserve(32 + Sheet.ColCount() * 12 + Sheet.RowCount() * 8);
  AppendInt(Out, Sheet.ColCount());
  Out += ',';
  AppendInt(Out, Sheet.RowCount());
  Out += kLineEnd;
  for (int C = 0; C < Sheet.ColCount(); C++) {
    Out += kWidthPrefix;
    AppendInt(Out, C);
    Out += ',';
    AppendInt(Out, Sheet.ColWidth(C));
    Out += kLineEnd;
  }
  for (int R = 0; R < Sheet.RowCount(); R++) {
    for (const TCellEntry& E : Sheet.RowCells(R)) {
      AppendInt(Out, E.Col);
      Out += ',';
      AppendInt(Out, R);
      Out += ',';
      const qsizetype Start = Out.size();
      Out += E.Text.toUtf8();
      for (qsizetype I = Start; I < Out.size(); I++) {
        char& B = Out.data()[I];
        if (B == '\r') B = kCrSubstitute;
        else if (B == '\n') B = kLfSubstitute;
      }
      Out += kLineEnd;
    }
  }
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
    const size_t C2 = C1 == std::string_view::npos ? C1 : Line.find(',', C1 + 1);
    int Col = 0, Row = 0;
    if (C2 == std::string_view::npos || !ParseInt(Line.substr(0, C1), Col) ||
        !ParseInt(Line.substr(C1 + 1, C2 - C1 - 1), Row))
      Corrupt(Name);
    if (Col < 0 || Col >= Cols || Row < 0 || Row >= Rows) continue;
    std::string_view Text = Line.substr(C2 + 1);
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
