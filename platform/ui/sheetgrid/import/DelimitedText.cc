#include "platform/ui/sheetgrid/import/DelimitedText.h"

#include <QStringDecoder>
#include <array>
#include <vector>

#include "platform/ui/sheetgrid/codec/CellText.h"

namespace kv::ui::grid {

QString DecodeTextFile(const QByteArray& Bytes) {
  const auto* B = reinterpret_cast<const unsigned char*>(Bytes.constData());
  const qsizetype N = Bytes.size();
  if (N >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF)
    return DecodeEightBitText(Bytes.constData() + 3, static_cast<size_t>(N - 3));
  if (N >= 2 && ((B[0] == 0xFF && B[1] == 0xFE) || (B[0] == 0xFE && B[1] == 0xFF))) {
    QStringDecoder Decoder(B[0] == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return Decoder.decode(QByteArrayView(Bytes).sliced(2));
  }
  return DecodeEightBitText(Bytes.constData(), static_cast<size_t>(N));
}

QChar SniffDelimiter(const QString& Text) {
  static constexpr std::array<char16_t, 4> Candidates = {u',', u';', u'\t', u'|'};
  constexpr int kLines = 20;
  // Per candidate, its count on each of the first lines.
  std::array<std::vector<int>, 4> Counts;
  for (auto& C : Counts) C.push_back(0);
  bool Quoted = false;
  for (qsizetype I = 0; I < Text.size() && static_cast<int>(Counts[0].size()) <= kLines; I++) {
    const QChar Ch = Text[I];
    if (Ch == u'"') {
      Quoted = !Quoted;
    } else if (!Quoted && (Ch == u'\n' || Ch == u'\r')) {
      if (Ch == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') I++;
      for (auto& C : Counts) C.push_back(0);
    } else if (!Quoted) {
      for (size_t K = 0; K < Candidates.size(); K++)
        if (Ch == Candidates[K]) Counts[K].back()++;
    }
  }
  // A last line that is empty (the text ended with a line break) says nothing.
  const bool DropLast = Counts[0].size() > 1 && (Text.endsWith(u'\n') || Text.endsWith(u'\r'));
  QChar Best = u',';
  double BestScore = 0;
  for (size_t K = 0; K < Candidates.size(); K++) {
    std::vector<int> Lines = Counts[K];
    if (DropLast) Lines.pop_back();
    if (Lines.empty() || Lines.front() == 0) continue;
    int Same = 0;
    for (int N : Lines) Same += N == Lines.front();
    // Lines that agree with the first count most; the count itself breaks ties.
    const double Score = static_cast<double>(Same) / Lines.size() * 1000 + Lines.front();
    if (Score > BestScore) BestScore = Score, Best = Candidates[K];
  }
  return Best;
}

TImportedTable ReadDelimitedText(const QByteArray& Bytes, QChar Delimiter, const QString& Name) {
  const QString Text = DecodeTextFile(Bytes);
  if (Delimiter.isNull()) Delimiter = SniffDelimiter(Text);
  TImportedTable Table;
  std::vector<QString> Fields;
  QString Field;
  bool Quoted = false;       // inside a quoted part of the field
  bool RowStarted = false;   // the current row has at least one character
  const qsizetype N = Text.size();
  auto EndRow = [&] {
    Fields.push_back(std::move(Field));
    Field.clear();
    Table.AddRow(std::move(Fields), Name);
    Fields.clear();
    RowStarted = false;
  };
  for (qsizetype I = 0; I < N; I++) {
    const QChar Ch = Text[I];
    if (Quoted) {
      if (Ch == u'"') {
        if (I + 1 < N && Text[I + 1] == u'"') Field += u'"', I++;
        else Quoted = false;
      } else {
        Field += Ch;
      }
      continue;
    }
    RowStarted = true;
    if (Ch == u'"' && Field.isEmpty()) {
      Quoted = true;
    } else if (Ch == Delimiter) {
      Fields.push_back(std::move(Field));
      Field.clear();
    } else if (Ch == u'\r' || Ch == u'\n') {
      if (Ch == u'\r' && I + 1 < N && Text[I + 1] == u'\n') I++;
      EndRow();
    } else {
      Field += Ch;  // a quote inside an unquoted field is kept as it stands
    }
  }
  // A last row without its line break; an unclosed quote keeps what follows it.
  if (RowStarted || Quoted || !Field.isEmpty() || !Fields.empty()) EndRow();
  return Table;
}

}  // namespace kv::ui::grid
