/*
 * One dialog serves both to ask for a password and to change it. Prepare resets it for each run
 * and sets the title, which BitBtn1Click reads back to tell the two uses apart. Asking returns the
 * text to the caller; changing passes it to OnChangePassword before the dialog closes. A call made
 * while the window is already showing only brings it to the front.
 */
#include "organizer/windows/PasswordForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/DialogService.h"

namespace kv::organizer {

namespace {

// Masks every typed character with "#".
class THashMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* Return) const override {
    // The hint's value is a character code, so the character goes back as the number 35.
    if (Hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
};

}  // namespace

TfrmPassword::TfrmPassword(QWidget* MainWindow) : QDialog(MainWindow) {
  setObjectName(QStringLiteral("frmPassword"));
  setWindowTitle(QStringLiteral("Password"));
  setMinimumSize(396, 185);
  FPicture = new QLabel(this);
  FPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
  FPrompt = new QLabel(QStringLiteral("Enter Password"), this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  auto* mask = new THashMaskStyle;
  // A widget does not take ownership of the style it is given, so the dialog is made its parent
  // and deletes it.
  mask->setParent(this);
  Edit1->setStyle(mask);
  Edit1->setEchoMode(QLineEdit::Password);
  FlatCheckBox1 = new QCheckBox(QStringLiteral("Use Password"), this);
  FlatCheckBox1->setObjectName(QStringLiteral("FlatCheckBox1"));
  FlatCheckBox1->setChecked(true);
  auto* buttons = new QDialogButtonBox(this);
  BitBtn1 = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn2 = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(FPicture, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(FPrompt, 0, 1);
  grid->addWidget(Edit1, 1, 1);
  grid->addWidget(FlatCheckBox1, 2, 1);
  grid->setRowStretch(3, 1);
  grid->addWidget(buttons, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
}

// The dialog keeps its controls between runs, so the text of an earlier one is cleared. Caption
// also selects what OK does.
void TfrmPassword::Prepare(const char* Caption, bool ShowCheckBox) {
  Edit1->clear();
  setWindowTitle(QString::fromLatin1(Caption));
  FlatCheckBox1->setVisible(ShowCheckBox);
  Edit1->setFocus();
}

bool TfrmPassword::BringUpWhenShowing() {
  if (!isVisible()) return false;
  raise();
  activateWindow();
  return true;
}

// No value means Cancel or a window already showing. OK with nothing typed gives an empty string
// instead, so callers can tell the two apart.
std::optional<QString> TfrmPassword::GetPassword(ui::TDialogService& Dialogs) {
  if (BringUpWhenShowing()) return std::nullopt;
  Prepare(kGetPassword, false);
  if (Dialogs.ShowModal(*this) != ui::TModalResult::mrOk) return std::nullopt;
  return Edit1->text();
}

// Returns only whether OK was pressed; the new password and the state of the box travel through
// OnChangePassword. The box starts at Protected.
bool TfrmPassword::ChangePassword(ui::TDialogService& Dialogs, bool Protected) {
  if (BringUpWhenShowing()) return false;
  Prepare(kChangePassword, true);
  FlatCheckBox1->setChecked(Protected);
  return Dialogs.ShowModal(*this) == ui::TModalResult::mrOk;
}

void TfrmPassword::BitBtn1Click() {
  // The handler runs before accept(), so its work is done when ChangePassword returns. Without a
  // handler OK just closes the window.
  if (windowTitle() == QLatin1String(kChangePassword) && OnChangePassword)
    OnChangePassword(Edit1->text(), FlatCheckBox1->isChecked());
  accept();
}

}  // namespace kv::organizer
