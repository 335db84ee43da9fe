// Pieces every dialog of the word processor uses: number boxes and the
// OK/Cancel row under a form.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLayout;
class QWidget;

namespace kv::ui::wp {

QDoubleSpinBox* MakeSpin(QWidget* Parent, const char* Name, double Min, double Max,
                         const QString& Suffix = QString(), int Decimals = 2);
// Lays out Body above an OK/Cancel row that accepts or rejects Dialog.
QDialogButtonBox* FinishDialogLayout(QDialog* Dialog, QLayout* Body);

}  // namespace kv::ui::wp
