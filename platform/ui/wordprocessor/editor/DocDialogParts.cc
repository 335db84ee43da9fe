/*
 * Sets up number boxes and closes a dialog's form with its buttons, so that dialogs differ only in
 * the form itself.
 */
#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QVBoxLayout>

namespace kv::ui::wp {

QDoubleSpinBox* MakeSpin(QWidget* Parent, const char* Name, double Min, double Max,
                         const QString& Suffix, int Decimals) {
  auto* S = new QDoubleSpinBox(Parent);
  S->setObjectName(Name);
  S->setRange(Min, Max);
  S->setDecimals(Decimals);
  // A box without decimals steps by 1, since 5 + 0.1 would round back to 5.
  S->setSingleStep(Decimals > 0 ? 0.1 : 1);
  S->setSuffix(Suffix);
  return S;
}

QDialogButtonBox* FinishDialogLayout(QDialog* Dialog, QLayout* Body) {
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Dialog);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
  // Becomes the layout of Dialog, which must not have one yet; Body is then owned through it.
  auto* Layout = new QVBoxLayout(Dialog);
  Layout->addLayout(Body);
  Layout->addWidget(Buttons);
  return Buttons;
}

}  // namespace kv::ui::wp
