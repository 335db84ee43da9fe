#include "platform/ui/settings/SettingsDocument.h"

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

}  // namespace

TSettingsDocument::TLine TSettingsDocument::MakeLine(QByteArray Raw, QByteArray Eol) {
  TLine L{std::move(Raw), std::move(Eol), TLineKind::lkOther, {}, {}};
  const QString Text = QString::fromUtf8(L.Raw).trimmed();
  if (Text.isEmpty() || Text.startsWith(QChar(';')) || Text.startsWith(QChar('#'))) return L;
  if (Text.startsWith(QChar('['))) {
    const qsizetype Close = Text.indexOf(QChar(']'));
    if (Close > 0) {
      L.Kind = TLineKind::lkHeader;
      L.Name = Text.mid(1, Close - 1).trimmed();
      return L;
    }
  }
  L.Kind = TLineKind::lkPair;
  const qsizetype Eq = Text.indexOf(QChar('='));
  L.Name = (Eq < 0 ? Text : Text.left(Eq)).trimmed();
  L.Value = Eq < 0 ? QString() : Text.mid(Eq + 1).trimmed();
  return L;
}

TSettingsDocument TSettingsDocument::Parse(const QByteArray& Bytes) {
  TSettingsDocument D;
  qsizetype Pos = 0;
  if (Bytes.startsWith(kBom)) {
    D.FBom = kBom;
    Pos = 3;
  }
  while (Pos < Bytes.size()) {
    const qsizetype Nl = Bytes.indexOf('\n', Pos);
    const qsizetype End = Nl < 0 ? Bytes.size() : Nl;
    QByteArray Raw = Bytes.mid(Pos, End - Pos);
    QByteArray Eol;
    if (Nl >= 0) {
      Eol = "\n";
      if (Raw.endsWith('\r')) {
        Raw.chop(1);
        Eol = "\r\n";
      }
    }
    D.FLines.push_back(MakeLine(std::move(Raw), std::move(Eol)));
    Pos = End + 1;
  }
  return D;
}

QByteArray TSettingsDocument::Serialize() const {
  QByteArray Out = FBom;
  for (const TLine& L : FLines) Out += L.Raw + L.Eol;
  return Out;
}

int TSettingsDocument::FindSection(const QString& Section) const {
  for (size_t I = 0; I < FLines.size(); I++)
    if (FLines[I].Kind == TLineKind::lkHeader && SameName(FLines[I].Name, Section)) return int(I);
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
    if (FLines[I].Kind == TLineKind::lkPair) Pairs.push_back({FLines[I].Name, FLines[I].Value});
  return Pairs;
}

std::optional<QString> TSettingsDocument::ReadString(const QString& Section, const QString& Key) const {
  for (const TSettingsPair& P : ReadSection(Section))
    if (SameName(P.Key, Key)) return P.Value;
  return std::nullopt;
}

void TSettingsDocument::InsertLine(int At, const QByteArray& Raw) {
  // New lines end as the file's first line does.
  QByteArray Eol = "\n";
  for (const TLine& L : FLines)
    if (!L.Eol.isEmpty()) {
      Eol = L.Eol;
      break;
    }
  if (At > 0 && FLines[At - 1].Eol.isEmpty()) FLines[At - 1].Eol = Eol;
  FLines.insert(FLines.begin() + At, MakeLine(Raw, Eol));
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
  int LastPair = Header;
  for (int I = Header + 1; I < End; I++) {
    TLine& L = FLines[I];
    if (L.Kind != TLineKind::lkPair) continue;
    if (SameName(L.Name, Key)) {
      // Keep the key as the file spells it; only the text after "=" changes.
      const qsizetype Eq = L.Raw.indexOf('=');
      L = MakeLine((Eq < 0 ? L.Raw + '=' : L.Raw.left(Eq + 1)) + Value.toUtf8(), L.Eol);
      return;
    }
    LastPair = I;
  }
  InsertLine(LastPair + 1, Pair);
}

void TSettingsDocument::EraseSection(const QString& Section) {
  for (int Header = FindSection(Section); Header >= 0; Header = FindSection(Section))
    FLines.erase(FLines.begin() + Header, FLines.begin() + SectionEnd(Header));
}

}  // namespace kv::ui::settings
