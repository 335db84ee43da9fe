/*
 * Splits the bytes into lines, marks each as header, pair or other with offsets into its own
 * bytes, and joins them again on output. Lookups find the header first and then scan up to the
 * next one; the indexes they give hold only until a line is added or removed. A write checks its
 * names and value before it touches a line, so a refused one leaves the document as it was. Lines
 * are built by MakeLine, changed ones too, because the offsets must match the bytes.
 */
#include "platform/ui/settings/SettingsDocument.h"

#include <algorithm>

#include "platform/ui/settings/SettingsError.h"

namespace kv::ui::settings {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool SameName(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

bool HasLineEnd(const QString& S) { return S.contains(QChar('\n')) || S.contains(QChar('\r')); }

void Refuse(const char* What, const QString& Text) {
  throw ESettingsError(std::string("Settings file: ") + What + " cannot be written: \"" + Text.toStdString() + "\"");
}

// A name is written as it stands, so it must read back as itself.
void CheckName(const char* What, const QString& Name) {
  if (Name.isEmpty() || Name.trimmed() != Name || HasLineEnd(Name)) Refuse(What, Name);
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\v' || C == '\f'; }

// Narrows [Begin, End) of Raw to its bytes without white space around them.
void Trim(const QByteArray& Raw, qsizetype& Begin, qsizetype& End) {
  while (Begin < End && IsBlank(Raw[Begin])) Begin++;
  while (End > Begin && IsBlank(Raw[End - 1])) End--;
}

}  // namespace

TSettingsDocument::TLine TSettingsDocument::MakeLine(QByteArray Raw, TLineEnd End) {
  TLine L{std::move(Raw), End};
  const QByteArray& R = L.Raw;
  qsizetype Begin = 0, Stop = R.size();
  Trim(R, Begin, Stop);
  if (Begin == Stop || R[Begin] == ';' || R[Begin] == '#') return L;
  if (R[Begin] == '[') {
    const qsizetype Close = R.indexOf(']', Begin);
    // The first "]" closes the name, and text after it is kept but not read. A line that opens
    // with "[" and has no "]" falls through and becomes a pair.
    if (Close > Begin && Close < Stop) {
      L.Kind = TLineKind::lkHeader;
      L.NameBegin = Begin + 1;
      L.NameEnd = Close;
      Trim(R, L.NameBegin, L.NameEnd);
      return L;
    }
  }
  L.Kind = TLineKind::lkPair;
  const qsizetype Eq = R.indexOf('=', Begin);
  L.NameBegin = Begin;
  L.NameEnd = Eq < 0 ? Stop : Eq;
  Trim(R, L.NameBegin, L.NameEnd);
  // "Key = a=b" gives the name "Key" and the value "a=b"; without "=", the value starts and ends
  // at Stop and so is empty.
  L.ValueBegin = Eq < 0 ? Stop : Eq + 1;
  L.ValueEnd = Stop;
  Trim(R, L.ValueBegin, L.ValueEnd);
  return L;
}

TSettingsDocument TSettingsDocument::Parse(const QByteArray& Bytes) {
  TSettingsDocument D;
  qsizetype Pos = 0;
  if (Bytes.startsWith(kBom)) {
    D.FBom = kBom;
    Pos = 3;
  }
  D.FLines.reserve(size_t(std::count(Bytes.begin(), Bytes.end(), '\n')) + 1);
  while (Pos < Bytes.size()) {
    const qsizetype Nl = Bytes.indexOf('\n', Pos);
    qsizetype End = Nl < 0 ? Bytes.size() : Nl;
    TLineEnd LineEnd = Nl < 0 ? TLineEnd::leNone : TLineEnd::leLF;
    // The carriage return goes into the line end, not into Raw. End > Pos keeps an empty first
    // line from looking at a byte before the start.
    if (Nl >= 0 && End > Pos && Bytes[End - 1] == '\r') {
      End--;
      LineEnd = TLineEnd::leCRLF;
    }
    D.FLines.push_back(MakeLine(Bytes.mid(Pos, End - Pos), LineEnd));
    Pos = Nl < 0 ? Bytes.size() : Nl + 1;
  }
  return D;
}

QByteArray TSettingsDocument::Serialize() const {
  qsizetype Size = FBom.size();
  for (const TLine& L : FLines) Size += L.Raw.size() + 2;
  QByteArray Out;
  Out.reserve(Size);
  Out += FBom;
  for (const TLine& L : FLines) {
    Out += L.Raw;
    if (L.End == TLineEnd::leCRLF) Out += "\r\n";
    else if (L.End == TLineEnd::leLF) Out += '\n';
  }
  return Out;
}

bool TSettingsDocument::IsNamed(size_t I, TLineKind Kind, const QString& Name) const {
  return FLines[I].Kind == Kind && SameName(FLines[I].Name(), Name);
}

int TSettingsDocument::FindSection(const QString& Section) const {
  for (size_t I = 0; I < FLines.size(); I++)
    if (IsNamed(I, TLineKind::lkHeader, Section)) return int(I);
  return -1;
}

int TSettingsDocument::SectionEnd(int Header) const {
  int I = Header + 1;
  while (I < int(FLines.size()) && FLines[I].Kind != TLineKind::lkHeader) I++;
  return I;
}

std::vector<TSettingsPair> TSettingsDocument::ReadSection(const QString& Section) const {
  std::vector<TSettingsPair> Pairs;
  const int Header = FindSection(Section);
  if (Header < 0) return Pairs;
  for (int I = Header + 1, End = SectionEnd(Header); I < End; I++)
    if (FLines[I].Kind == TLineKind::lkPair) Pairs.push_back({FLines[I].Name(), FLines[I].Value()});
  return Pairs;
}

std::optional<QString> TSettingsDocument::ReadString(const QString& Section, const QString& Key) const {
  // A key with nothing after it gives an empty string; nullopt means that the section or the key
  // is missing.
  for (const TSettingsPair& P : ReadSection(Section))
    if (SameName(P.Key, Key)) return P.Value;
  return std::nullopt;
}

void TSettingsDocument::InsertLine(int At, const QByteArray& Raw) {
  // New lines end as the file's first line does.
  TLineEnd End = TLineEnd::leLF;
  for (const TLine& L : FLines)
    if (L.End != TLineEnd::leNone) {
      End = L.End;
      break;
    }
  // Without an end of its own, the last line would run into the new one: "x=1" followed by "y=2"
  // would read back as x with the value "1y=2".
  if (At > 0 && FLines[At - 1].End == TLineEnd::leNone) FLines[At - 1].End = End;
  FLines.insert(FLines.begin() + At, MakeLine(Raw, End));
}

void TSettingsDocument::WriteString(const QString& Section, const QString& Key, const QString& Value) {
  CheckName("a section name", Section);
  if (Section.contains(QChar(']'))) Refuse("a section name", Section);
  CheckName("a key", Key);
  if (Key.contains(QChar('=')) || Key.startsWith(QChar('[')) || Key.startsWith(QChar(';')) ||
      Key.startsWith(QChar('#')))
    Refuse("a key", Key);
  if (HasLineEnd(Value)) Refuse("a value", Value);

  const QByteArray Pair = Key.toUtf8() + '=' + Value.toUtf8();
  int Header = FindSection(Section);
  if (Header < 0) {
    InsertLine(int(FLines.size()), '[' + Section.toUtf8() + ']');
    InsertLine(int(FLines.size()), Pair);
    return;
  }
  const int End = SectionEnd(Header);
  // Starting at the header puts the first key of a section without pairs right below it. Comments
  // and blank lines after the last pair stay behind the new line.
  int LastPair = Header;
  for (int I = Header + 1; I < End; I++) {
    TLine& L = FLines[I];
    if (L.Kind != TLineKind::lkPair) continue;
    if (SameName(L.Name(), Key)) {
      // Keep the key as the file spells it; only the text after "=" changes.
      const qsizetype Eq = L.Raw.indexOf('=');
      // "Key = old" given "new" becomes "Key =new", and a line without "=" gets one. The line
      // keeps its own end.
      L = MakeLine((Eq < 0 ? L.Raw + '=' : L.Raw.left(Eq + 1)) + Value.toUtf8(), L.End);
      return;
    }
    LastPair = I;
  }
  InsertLine(LastPair + 1, Pair);
}

void TSettingsDocument::EraseSection(const QString& Section) {
  // Erasing shifts the lines behind it, so the search starts again from the top; each pass removes
  // a header, so the loop ends. Comments above the next header belong to this section and go with
  // it.
  for (int Header = FindSection(Section); Header >= 0; Header = FindSection(Section))
    FLines.erase(FLines.begin() + Header, FLines.begin() + SectionEnd(Header));
}

}  // namespace kv::ui::settings
