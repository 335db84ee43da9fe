/*
 * Connects the tips dialog with the main window's switch: the switch sets the check box before
 * each showing, and the check box writes back at once when toggled.
 */
#include "organizer/tips/TipsCommand.h"

#include <QAction>
#include <QCheckBox>

#include "organizer/app/FrmMain.h"
#include "organizer/tips/FrmTips.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer::tips {

TTipsCommand::TTipsCommand(TFrmMain& Main) : QObject(&Main), FMain(Main), FTips(new TfrmTips(&Main)) {
  connect(Main.HelpTip, &QAction::triggered, this, &TTipsCommand::ShowTips);
  connect(FTips->ShowOnStart, &QCheckBox::toggled, this, [this](bool On) { FMain.SetShowTipsAtStart(On); });
}

void TTipsCommand::ShowTips() {
  // Prepare may toggle the box and so call SetShowTipsAtStart, but with the value just read.
  FTips->Prepare(FMain.ShowTipsAtStart());
  FMain.Dialogs().ShowModal(*FTips);
}

void TTipsCommand::ShowAtStart() {
  if (FMain.ShowTipsAtStart()) ShowTips();
}

}  // namespace kv::organizer::tips
