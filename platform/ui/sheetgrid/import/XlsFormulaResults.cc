#include "platform/ui/sheetgrid/import/XlsFormulaResults.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/ui/sheetgrid/import/ImportedTable.h"

namespace kv::ui::grid {
namespace {

// BIFF record types read here.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kFormula = 0x0006,
                   kString = 0x0207, kContinue = 0x003C, kDateMode = 0x0022, kFormat = 0x041E, kXf = 0x00E0;
constexpr uint16_t kBiff8 = 0x0600;

struct TGObjectUnref {
  void operator()(void* Object) const { g_object_unref(Object); }
};
template <typename T>
using TGPtr = std::unique_ptr<T, TGObjectUnref>;

uint16_t U16(const char* P) { return static_cast<uint16_t>(uint8_t(P[0]) | (uint8_t(P[1]) << 8)); }
uint32_t U32(const char* P) { return U16(P) | (static_cast<uint32_t>(U16(P + 2)) << 16); }

struct TRecord {
  uint16_t Type = 0;
  const char* Data = nullptr;
  uint16_t Size = 0;
};

// Walks the records of a stream from an offset; a record cut by the end of
// the stream ends the walk.
class TRecords {
 public:
  TRecords(const QByteArray& Stream, qint64 At) : FStream(Stream), FAt(At) {}
  std::optional<TRecord> Next() {
    if (FAt < 0 || FAt + 4 > FStream.size()) return std::nullopt;
    const char* P = FStream.constData() + FAt;
    TRecord R{U16(P), P + 4, U16(P + 2)};
    if (FAt + 4 + R.Size > FStream.size()) return std::nullopt;
    FAt += 4 + R.Size;
    return R;
  }
  std::optional<TRecord> Peek() {
    const qint64 At = FAt;
    std::optional<TRecord> R = Next();
    FAt = At;
    return R;
  }

 private:
  const QByteArray& FStream;
  qint64 FAt;
};

// Appends Count characters of an unformatted string body: 8-bit (Latin-1,
// BIFF8's compressed form) or UTF-16LE. Gives the characters taken.
int TakeChars(QString& Out, const char* P, int Bytes, bool Wide, int Count) {
  const int Can = std::min(Count, Wide ? Bytes / 2 : Bytes);
  if (Wide) {
    for (int I = 0; I < Can; I++) Out.append(QChar(U16(P + 2 * I)));
  } else {
    Out.append(QString::fromLatin1(P, Can));
  }
  return Can;
}

// The text of a STRING record and its CONTINUE records (BIFF8: a flags byte
// before the characters of each piece; BIFF5: 8-bit characters only).
QString StringRecordText(const TRecord& First, TRecords& Records, bool Biff8) {
  QString Text;
  if (First.Size < 2) return Text;
  int Left = U16(First.Data);
  if (!Biff8) {
    TakeChars(Text, First.Data + 2, First.Size - 2, false, Left);
    return Text;
  }
  if (First.Size < 3) return Text;
  Left -= TakeChars(Text, First.Data + 3, First.Size - 3, First.Data[2] & 1, Left);
  while (Left > 0) {
    const std::optional<TRecord> Next = Records.Peek();
    if (!Next || Next->Type != kContinue || Next->Size < 1) break;
    Records.Next();
    const int Took = TakeChars(Text, Next->Data + 1, Next->Size - 1, Next->Data[0] & 1, Left);
    if (Took == 0) break;
    Left -= Took;
  }
  return Text;
}

// What the globals say of how numbers show: the date kind of each cell
// format (XF) and the date system.
struct TNumberFormats {
  std::vector<std::optional<TDateKind>> XfKinds;  // by XF index
  bool Date1904 = false;
};

void ReadFormatRecord(const TRecord& R, bool Biff8, QHash<int, std::optional<TDateKind>>& Custom) {
  if (R.Size < 3) return;
  const int Id = U16(R.Data);
  QString Code;
  if (Biff8 && R.Size >= 5) TakeChars(Code, R.Data + 5, R.Size - 5, R.Data[4] & 1, U16(R.Data + 2));
  if (!Biff8) TakeChars(Code, R.Data + 3, R.Size - 3, false, static_cast<uint8_t>(R.Data[2]));
  Custom[Id] = CustomDateKind(Code);
}

QString ErrorText(uint8_t Code) {
  switch (Code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERR!";
  }
}

}  // namespace

QByteArray ReadXlsWorkbookStream(const QString& Path, qint64 MaxBytes) {
  static const bool Initialised = (gsf_init(), true);
  (void)Initialised;
  const QByteArray Native = QFile::encodeName(Path);
  TGPtr<GsfInput> File(gsf_input_stdio_new(Native.constData(), nullptr));
  if (!File) return {};
  TGPtr<GsfInfile> Ole(gsf_infile_msole_new(File.get(), nullptr));
  if (!Ole) return {};
  TGPtr<GsfInput> Book(gsf_infile_child_by_name(Ole.get(), "Workbook"));
  if (!Book) Book.reset(gsf_infile_child_by_name(Ole.get(), "Book"));
  if (!Book) return {};
  const gsf_off_t Size = gsf_input_size(Book.get());
  if (Size <= 0 || Size > MaxBytes) return {};
  QByteArray Bytes(static_cast<qsizetype>(Size), Qt::Uninitialized);
  if (!gsf_input_read(Book.get(), static_cast<size_t>(Size), reinterpret_cast<guint8*>(Bytes.data())))
    return {};
  return Bytes;
}

std::vector<TXlsFormulaResult> XlsFormulaResults(const QByteArray& Stream) {
  std::vector<TXlsFormulaResult> Results;
  // The globals: the version from their BOF, the first worksheet's offset
  // from the sheet list.
  TRecords Globals(Stream, 0);
  std::optional<TRecord> R = Globals.Next();
  if (!R || R->Type != kBof || R->Size < 2) return Results;
  const bool Biff8 = U16(R->Data) == kBiff8;
  qint64 Sheet = -1;
  TNumberFormats Formats;
  QHash<int, std::optional<TDateKind>> Custom;  // FORMAT records by number
  std::vector<int> XfFormats;                   // each XF's format number
  while ((R = Globals.Next()) && R->Type != kEof) {
    if (R->Type == kDateMode && R->Size >= 2) Formats.Date1904 = U16(R->Data) != 0;
    if (R->Type == kFormat) ReadFormatRecord(*R, Biff8, Custom);
    if (R->Type == kXf && R->Size >= 4 && XfFormats.size() < 65536) XfFormats.push_back(U16(R->Data + 2));
    // lbPlyPos (4 bytes), visibility, kind (0: worksheet)
    if (R->Type == kBoundSheet && R->Size >= 6 && R->Data[5] == 0 && Sheet < 0) Sheet = U32(R->Data);
  }
  for (const int Id : XfFormats) Formats.XfKinds.push_back(Custom.contains(Id) ? Custom[Id] : BuiltinDateKind(Id));
  if (Sheet <= 0) return Results;
  TRecords Records(Stream, Sheet);
  R = Records.Next();
  if (!R || R->Type != kBof) return Results;
  // A FORMULA whose result is text waits for the STRING record after it.
  std::optional<TXlsFormulaResult> Pending;
  while ((R = Records.Next()) && R->Type != kEof && R->Type != kBof) {
    if (R->Type == kString && Pending) {
      Pending->Text = StringRecordText(*R, Records, Biff8);
      if (!Pending->Text.isEmpty()) Results.push_back(std::move(*Pending));
      Pending.reset();
      continue;
    }
    if (R->Type != kFormula || R->Size < 14) continue;
    Pending.reset();
    TXlsFormulaResult Cell{U16(R->Data), U16(R->Data + 2), QString()};
    const size_t Xf = U16(R->Data + 4);
    const char* Value = R->Data + 6;  // 8 bytes: a double, or a tagged result
    if (U16(Value + 6) != 0xFFFF) {
      double Number;
      std::memcpy(&Number, Value, sizeof Number);  // little-endian IEEE, as the format stores it
      const std::optional<TDateKind> Date = Xf < Formats.XfKinds.size() ? Formats.XfKinds[Xf] : std::nullopt;
      Cell.Text = Date ? FormatDateSerial(Number, *Date, Formats.Date1904) : FormatImportedNumber(Number);
    } else {
      switch (static_cast<uint8_t>(Value[0])) {
        case 0: Pending = std::move(Cell); continue;  // text in the next STRING
        case 1: Cell.Text = Value[2] ? "TRUE" : "FALSE"; break;
        case 2: Cell.Text = ErrorText(static_cast<uint8_t>(Value[2])); break;
        default: continue;  // an empty text
      }
    }
    Results.push_back(std::move(Cell));
  }
  return Results;
}

}  // namespace kv::ui::grid
