/*
 * Keeps a short list of paths without repeats, newest first, and carries it between runs through
 * numbered keys in one settings section.
 */
#include "organizer/app/RecentlyUsed.h"

#include <QFileInfo>

#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer {

namespace {
QString Key(int Index) { return QStringLiteral("H") + QString::number(Index); }
}  // namespace

void TRecentlyUsed::Load(const ui::settings::TSettingsFile& Settings) {
  FEntries.clear();
  const auto Document = Settings.Load();
  for (int I = 0; I < kMaxEntries; ++I) {
    const auto Value = Document.ReadString(QLatin1String(kSection), Key(I));
    if (!Value) break;
    if (!Value->isEmpty() && !FEntries.contains(*Value)) FEntries.append(*Value);
  }
}

void TRecentlyUsed::Save(const ui::settings::TSettingsFile& Settings) const {
  Settings.Update([&](ui::settings::TSettingsDocument& D) {
    D.EraseSection(QLatin1String(kSection));
    // N counts only the paths written, so the keys have no gap, at which Load would stop: with the
    // second of three skipped, the third becomes H1.
    int N = 0;
    for (const QString& Path : FEntries)  // a line end cannot be kept in the file
      if (!Path.contains(QLatin1Char('\n')) && !Path.contains(QLatin1Char('\r')))
        D.WriteString(QLatin1String(kSection), Key(N++), Path);
  });
}

void TRecentlyUsed::Add(const QString& Path) {
  if (Path.isEmpty()) return;
  FEntries.removeAll(Path);
  FEntries.prepend(Path);
  while (FEntries.size() > kMaxEntries) FEntries.removeLast();
}

QString TRecentlyUsed::MenuText(int Index) const {
  QString Name = QFileInfo(FEntries.value(Index)).fileName();
  // A single & would mark a shortcut letter in a menu, so R&D.adb at index 0 gives &1 R&&D.adb.
  Name.replace(QLatin1Char('&'), QLatin1String("&&"));
  return QLatin1Char('&') + QString::number(Index + 1) + QLatin1Char(' ') + Name;
}

}  // namespace kv::organizer
