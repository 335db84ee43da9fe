// TTipsCommand: "View tip of the day", and the tips shown when the program
// starts while the show-at-start switch is on. The dialog's check box sets
// the main window's switch.
#pragma once

#include <QObject>

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::tips {

class TfrmTips;

class TTipsCommand : public QObject {
  Q_OBJECT

 public:
  // Lives as the main window's child.
  explicit TTipsCommand(TFrmMain& Main);

  // Shows the tips modally from the first.
  void ShowTips();
  // The program's start: the tips when the switch is on.
  void ShowAtStart();

  TfrmTips& Window() const { return *FTips; }

 private:
  TFrmMain& FMain;
  TfrmTips* FTips;  // a child of the main window
};

}  // namespace kv::organizer::tips
