/*
 * Holds the fixed list of tips and the dialog that shows them one at a time. FCurrent is the index
 * of the tip on view; Prepare and NextTip change it and then call ShowTip, which copies the text
 * into the label. The dialog can be shown again and again, with Prepare called before each showing
 * to start over.
 */
#include "organizer/tips/FrmTips.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kv::organizer::tips {

const std::array<QString, kTipCount>& Tips() {
  // Built on the first call and kept for the run. The array's size is kTipCount, so the constant
  // must change with the list: too many texts do not compile, too few leave empty tips at the end.
  static const std::array<QString, kTipCount> kTips = {
      QStringLiteral("If you do not want to view the tips, click on \"Show tips on every Start\" to uncheck the "
                     "checkbox"),
      QStringLiteral("Instead of opening and adding file and photo's with the file open dialog box, you can just "
                     "drag and drop the file."),
      QStringLiteral("To move an image to another node go to the node list box next to the file date drop down, and "
                     "select the target node."),
      QStringLiteral("Frequently check for new versions of this program.  Go to your start menu > wrenlow > and "
                     "click on Wrenlow on the web."),
      QStringLiteral("Frequent menu and mouse click patterns can also be accessed with short cut keys."),
      QStringLiteral("The document window on the documents tab has two views, a normal and a layout view.  Click on "
                     "the view layout button  to change the view."),
      QStringLiteral("The zoom buttons will increase or decrease the size of the document."),
      QStringLiteral("To highlight text in the document view, select the text and click on the highlighter."),
      QStringLiteral("Insert extended characters in your text using the charmap button."),
  };
  return kTips;
}

TfrmTips::TfrmTips(QWidget* MainWindow) : QDialog(MainWindow) {
  setObjectName(QStringLiteral("frmTips"));
  setWindowTitle(QStringLiteral("Tips & Tricks"));
  auto* heading = new QLabel(QStringLiteral("Did you know..."), this);
  QFont bold = heading->font();
  bold.setBold(true);
  // Scales the dialog's own font, so a 10 point font gives a 13 point heading.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  heading->setFont(bold);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  TipText = new QLabel(this);
  TipText->setObjectName(QStringLiteral("TipText"));
  TipText->setWordWrap(true);
  TipText->setMinimumSize(340, 90);
  TipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TipText->setFrameShape(QFrame::StyledPanel);
  // The role only names the colour; the label paints it because autoFillBackground is switched on
  // as well.
  TipText->setBackgroundRole(QPalette::Base);
  TipText->setAutoFillBackground(true);
  TipText->setMargin(8);
  ShowOnStart = new QCheckBox(QStringLiteral("Show tips on every Start"), this);
  ShowOnStart->setObjectName(QStringLiteral("ShowOnStart"));
  auto* buttons = new QDialogButtonBox(this);
  // Both buttons are connected by their own clicked signals; this one leaves the dialog open.
  bnNext = buttons->addButton(QStringLiteral("Next Tip"), QDialogButtonBox::ActionRole);
  bnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
  // Enter closes the dialog unless another button has the focus.
  bnClose->setDefault(true);
  connect(bnNext, &QPushButton::clicked, this, &TfrmTips::NextTip);
  connect(bnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(heading, 1);
  // Constructed with the dialog as parent, this layout becomes the dialog's own, and the heading
  // row is nested in it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(TipText, 1);
  layout->addWidget(ShowOnStart);
  layout->addWidget(buttons);
  // Needs TipText to exist; it gives a dialog shown without Prepare its first tip.
  ShowTip();
}

void TfrmTips::Prepare(bool ShowAtStart) {
  // The dialog keeps its state between showings and would otherwise reopen at the tip last seen.
  FCurrent = 0;
  ShowOnStart->setChecked(ShowAtStart);
  ShowTip();
}

void TfrmTips::NextTip() {
  // The remainder wraps round: after index 8 comes 9 % 9 = 0.
  FCurrent = (FCurrent + 1) % kTipCount;
  ShowTip();
}

// FCurrent stays between 0 and kTipCount - 1, as only Prepare and NextTip change it, so the index
// is not checked.
void TfrmTips::ShowTip() { TipText->setText(Tips()[size_t(FCurrent)]); }

}  // namespace kv::organizer::tips
