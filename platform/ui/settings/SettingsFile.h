// TSettingsFile: the program's settings file on disk, read and written only
// through TSettingsDocument, so its sections, lines and comments stay in the
// order and form they have. Every call reads the file afresh; every change is
// written whole and atomically (a new file renamed over the old one), and
// only when it changes the bytes. Update holds a lock on the file's folder
// from its read to its write, so two processes lose none of their changes.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/settings/SettingsDocument.h"

namespace kv::ui::settings {

class TSettingsFile {
 public:
  explicit TSettingsFile(QString FileName) : FFileName(std::move(FileName)) {}

  const QString& FileName() const { return FFileName; }

  // The file's text; a missing file reads as empty. Throws ESettingsError
  // when the file exists but cannot be read.
  TSettingsDocument Load() const;
  // Writes the text whole and atomically; throws ESettingsError on failure.
  void Save(const TSettingsDocument& Document) const;
  // Loads, lets Change edit the text, and saves it when its bytes changed.
  // Change must not write the file itself: the lock is held meanwhile.
  void Update(const std::function<void(TSettingsDocument&)>& Change) const;

  std::vector<TSettingsPair> ReadSection(const QString& Section) const { return Load().ReadSection(Section); }
  std::optional<QString> ReadString(const QString& Section, const QString& Key) const {
    return Load().ReadString(Section, Key);
  }
  void WriteString(const QString& Section, const QString& Key, const QString& Value) const;
  void EraseSection(const QString& Section) const;

 private:
  QString FFileName;  // full path of the file
};

}  // namespace kv::ui::settings
