#include "platform/ui/sheetgrid/print/GridPrintSettings.h"

#include <QSettings>
#include <algorithm>

namespace kv::ui::grid {

namespace {
template <typename E>
E EnumValue(const QSettings& Ini, const char* Key, E Default, int Last) {
  bool Ok = false;
  const int V = Ini.value(Key).toInt(&Ok);
  return Ok && V >= 0 && V <= Last ? static_cast<E>(V) : Default;
}
int IntValue(const QSettings& Ini, const char* Key, int Default, int Min, int Max) {
  bool Ok = false;
  const int V = Ini.value(Key).toInt(&Ok);
  return Ok ? std::clamp(V, Min, Max) : Default;
}
double MmValue(const QSettings& Ini, const char* Key, double Default) {
  bool Ok = false;
  const double V = Ini.value(Key).toDouble(&Ok);
  return Ok && V >= 0 && V <= 100 ? V : Default;
}
bool BoolValue(const QSettings& Ini, const char* Key, bool Default) {
  return Ini.contains(Key) ? Ini.value(Key).toBool() : Default;
}
}  // namespace

TGridPrintSettings LoadPrintSettings(const QString& Path) {
  TGridPrintSettings S;
  QSettings Ini(Path, QSettings::IniFormat);
  Ini.beginGroup(kPrintSettingsSection);
  S.Borders = EnumValue(Ini, "Borders", S.Borders, static_cast<int>(TPrintBorders::pbVertical));
  S.RepeatFixedCells = BoolValue(Ini, "RepeatFixedCells", S.RepeatFixedCells);
  S.FitToPageWidth = BoolValue(Ini, "FitToPageWidth", S.FitToPageWidth);
  S.FontFamily = Ini.value("FontFamily", S.FontFamily).toString();
  S.FontSize = IntValue(Ini, "FontSize", S.FontSize, 4, 72);
  S.TitleFontSize = IntValue(Ini, "TitleFontSize", S.TitleFontSize, 4, 72);
  S.Title = Ini.value("Title", S.Title).toString();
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
  S.Orientation = Ini.value("Orientation").toString() == "Landscape" ? QPageLayout::Landscape : QPageLayout::Portrait;
  return S;
}

void SavePrintSettings(const QString& Path, const TGridPrintSettings& S) {
  QSettings Ini(Path, QSettings::IniFormat);
  Ini.beginGroup(kPrintSettingsSection);
  Ini.setValue("Borders", static_cast<int>(S.Borders));
  Ini.setValue("RepeatFixedCells", S.RepeatFixedCells);
  Ini.setValue("FitToPageWidth", S.FitToPageWidth);
  Ini.setValue("FontFamily", S.FontFamily);
  Ini.setValue("FontSize", S.FontSize);
  Ini.setValue("TitleFontSize", S.TitleFontSize);
  Ini.setValue("Title", S.Title);
  Ini.setValue("TitlePosition", static_cast<int>(S.TitlePosition));
  Ini.setValue("ShowDate", S.ShowDate);
  Ini.setValue("ShowTime", S.ShowTime);
  Ini.setValue("DatePosition", static_cast<int>(S.DatePosition));
  Ini.setValue("PageNumberPosition", static_cast<int>(S.PageNumberPosition));
  Ini.setValue("LeftMargin", S.LeftMargin);
  Ini.setValue("TopMargin", S.TopMargin);
  Ini.setValue("RightMargin", S.RightMargin);
  Ini.setValue("BottomMargin", S.BottomMargin);
  Ini.setValue("CellSpacing", S.CellSpacing);
  Ini.setValue("Orientation", S.Orientation == QPageLayout::Landscape ? "Landscape" : "Portrait");
  Ini.endGroup();
  Ini.sync();
}

}  // namespace kv::ui::grid
