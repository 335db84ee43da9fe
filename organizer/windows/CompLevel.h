// TFormCompLevel: chooses the archive's default compression level (ten named
// levels, each with a description) and the compression of database backups
// ("High" or "Fast"), which OK writes to the settings file.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>

#include "organizer/windows/SettingWriter.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TFormCompLevel : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kLevelCount = 10;
  // The archive level id at each position of the list, and back (position 0
  // for an id the list does not hold).
  static uint8_t LevelIdAt(int Position);
  static int PositionOfLevel(uint8_t LevelId);

  explicit TFormCompLevel(TSettingWriter Settings, QWidget* MainWindow = nullptr);

  // Shows the window with the archive's current level selected; on OK the
  // chosen position (0 to 9), nothing on Cancel.
  std::optional<int> Choose(ui::TDialogService& Dialogs, int CurrentPosition);

  // Shows the selected level's description.
  void CompLevelChange();

  QComboBox* CompLevel;
  QPlainTextEdit* Info;
  QComboBox* ComboBox1;  // backup compression
  QPushButton* bnOk;
  QPushButton* bnCancel;

 private:
  void bnOkClick();

  TSettingWriter FSettings;
};

}  // namespace kv::organizer
