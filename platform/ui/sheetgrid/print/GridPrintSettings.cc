/*
 * Moves the print settings between TGridPrintSettings and one section of the settings file.
 * Loading starts from the struct's defaults and replaces a field only as far as its key can be
 * used, through small readers that each have their own rule for bad input. Saving writes the whole
 * set under the same key names, so a key renamed or added in one function must be changed in the
 * other too.
 */
#include "platform/ui/sheetgrid/print/GridPrintSettings.h"

#include <algorithm>
#include <optional>

#include "platform/ui/settings/SettingsError.h"
#include "platform/ui/settings/SettingsFile.h"

namespace kv::ui::grid {

using kv::ui::settings::TSettingsDocument;
using kv::ui::settings::TSettingsFile;

namespace {
// The section's keys, read by name.
class TSection {
 public:
  // Keeps a reference only, so the document must outlive the section.
  explicit TSection(const TSettingsDocument& Ini) : FIni(Ini) {}
  std::optional<QString> Value(const char* Key) const { return FIni.ReadString(kPrintSettingsSection, Key); }

 private:
  const TSettingsDocument& FIni;
};

// A missing key turns into an empty string, which fails to parse and gives the default. A number
// outside 0 to Last gives the default too: for Borders, whose Last is 4, "3" is pbHorizontal and
// "5" is ignored. The file stores these numbers, so reordering an enum changes what saved files
// mean.
template <typename E>
E EnumValue(const TSection& Ini, const char* Key, E Default, int Last) {
  bool Ok = false;
  const int V = Ini.Value(Key).value_or(QString()).toInt(&Ok);
  return Ok && V >= 0 && V <= Last ? static_cast<E>(V) : Default;
}
// Unlike the other number readers this one pulls a value into range: a FontSize of "100" becomes
// 72, while "abc" gives the default.
int IntValue(const TSection& Ini, const char* Key, int Default, int Min, int Max) {
  bool Ok = false;
  const int V = Ini.Value(Key).value_or(QString()).toInt(&Ok);
  return Ok ? std::clamp(V, Min, Max) : Default;
}
// A length outside 0 to 100 is dropped, not clamped: a LeftMargin of "120" gives the default 15.
// The comparisons are false for NaN, so that ends in the default as well.
double MmValue(const TSection& Ini, const char* Key, double Default) {
  bool Ok = false;
  const double V = Ini.Value(Key).value_or(QString()).toDouble(&Ok);
  return Ok && V >= 0 && V <= 100 ? V : Default;
}
// Only a missing key gives the default. "TRUE" and "1" are true; other text, such as "yes", is
// false.
bool BoolValue(const TSection& Ini, const char* Key, bool Default) {
  const auto V = Ini.Value(Key);
  if (!V) return Default;
  return V->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || *V == QLatin1String("1");
}
// The file holds one line per value: line ends in free text become spaces.
QString OneLine(QString S) {
  // Each character is replaced on its own, so a CR LF pair becomes two spaces.
  S.replace(QChar('\r'), QChar(' '));
  S.replace(QChar('\n'), QChar(' '));
  return S;
}
QString Bool(bool B) { return B ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

TGridPrintSettings LoadPrintSettings(const QString& Path) {
  TGridPrintSettings S;
  TSettingsDocument Doc;
  try {
    // Doc is declared outside the try block because the section below refers to it.
    Doc = TSettingsFile(Path).Load();
  } catch (const kv::ui::settings::ESettingsError&) {
    return S;  // an unreadable file prints with the defaults
  }
  const TSection Ini(Doc);
  S.Borders = EnumValue(Ini, "Borders", S.Borders, static_cast<int>(TPrintBorders::pbVertical));
  S.RepeatFixedCells = BoolValue(Ini, "RepeatFixedCells", S.RepeatFixedCells);
  S.FitToPageWidth = BoolValue(Ini, "FitToPageWidth", S.FitToPageWidth);
  S.FontFamily = Ini.Value("FontFamily").value_or(S.FontFamily);
  S.FontSize = IntValue(Ini, "FontSize", S.FontSize, 4, 72);
  S.TitleFontSize = IntValue(Ini, "TitleFontSize", S.TitleFontSize, 4, 72);
  S.Title = Ini.Value("Title").value_or(S.Title);
  // Position numbers run from 0 (ppNone) to 6; a position added after ppBottomRight needs this
  // bound raised, or it would load as the default.
  constexpr int LastPos = static_cast<int>(TPrintPosition::ppBottomRight);
  S.TitlePosition = EnumValue(Ini, "TitlePosition", S.TitlePosition, LastPos);
  S.ShowDate = BoolValue(Ini, "ShowDate", S.ShowDate);
  S.ShowTime = BoolValue(Ini, "ShowTime", S.ShowTime);
  S.DatePosition = EnumValue(Ini, "DatePosition", S.DatePosition, LastPos);
  S.PageNumberPosition = EnumValue(Ini, "PageNumberPosition", S.PageNumberPosition, LastPos);
  S.LeftMargin = MmValue(Ini, "LeftMargin", S.LeftMargin);
  S.TopMargin = MmValue(Ini, "TopMargin", S.TopMargin);
  S.RightMargin = MmValue(Ini, "RightMargin", S.RightMargin);
  S.BottomMargin = MmValue(Ini, "BottomMargin", S.BottomMargin);
  S.CellSpacing = MmValue(Ini, "CellSpacing", S.CellSpacing);
  // Only the exact word "Landscape" counts; a missing key or another spelling gives Portrait.
  S.Orientation = Ini.Value("Orientation") == QStringLiteral("Landscape") ? QPageLayout::Landscape : QPageLayout::Portrait;
  return S;
}

// Fields that still have their default are written too, so a later change of a default does not
// reach files already saved.
void SavePrintSettings(const QString& Path, const TGridPrintSettings& S) {
  TSettingsFile(Path).Update([&](TSettingsDocument& Ini) {
    auto Set = [&](const char* Key, const QString& Value) { Ini.WriteString(kPrintSettingsSection, Key, Value); };
    Set("Borders", QString::number(static_cast<int>(S.Borders)));
    Set("RepeatFixedCells", Bool(S.RepeatFixedCells));
    Set("FitToPageWidth", Bool(S.FitToPageWidth));
    Set("FontFamily", OneLine(S.FontFamily));
    Set("FontSize", QString::number(S.FontSize));
    Set("TitleFontSize", QString::number(S.TitleFontSize));
    Set("Title", OneLine(S.Title));
    Set("TitlePosition", QString::number(static_cast<int>(S.TitlePosition)));
    Set("ShowDate", Bool(S.ShowDate));
    Set("ShowTime", Bool(S.ShowTime));
    Set("DatePosition", QString::number(static_cast<int>(S.DatePosition)));
    Set("PageNumberPosition", QString::number(static_cast<int>(S.PageNumberPosition)));
    Set("LeftMargin", QString::number(S.LeftMargin));
    Set("TopMargin", QString::number(S.TopMargin));
    Set("RightMargin", QString::number(S.RightMargin));
    Set("BottomMargin", QString::number(S.BottomMargin));
    Set("CellSpacing", QString::number(S.CellSpacing));
    Set("Orientation", S.Orientation == QPageLayout::Landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
  });
}

}  // namespace kv::ui::grid
