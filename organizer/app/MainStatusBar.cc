/*
 * Lays out seven panels in a row and lets the rest of the window address them by index for texts
 * and the check box. The connection image has its own setter, because it is a picture and not a
 * text. A one-second timer started by the constructor keeps the lock panels and the clock current,
 * so no caller has to refresh them.
 */
#include "organizer/app/MainStatusBar.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "organizer/app/MainImages.h"

namespace kv::organizer {

namespace {

// Whether a keyboard lock is on: the kernel shows the lock LEDs of every
// keyboard under /sys/class/leds ("input3::numlock"); no keyboard there
// (a remote session, a test) reads as off.
bool LockOn(const char* Name) {
  const QDir Leds(QStringLiteral("/sys/class/leds"));
  for (const QString& Led : Leds.entryList({QStringLiteral("*::") + QLatin1String(Name)}, QDir::Dirs | QDir::System)) {
    QFile F(Leds.filePath(Led) + QStringLiteral("/brightness"));
    // One lit keyboard is enough; an LED whose brightness cannot be opened is passed over.
    if (F.open(QIODevice::ReadOnly) && F.readAll().trimmed() != "0") return true;
  }
  return false;
}

}  // namespace

TMainStatusBar::TMainStatusBar(QWidget* Parent) : QStatusBar(Parent) {
  setObjectName(QStringLiteral("StatusBar1"));
  setSizeGripEnabled(true);
  FIdentifier = MakePanel(50, QString());
  FIdentifier->setObjectName(QStringLiteral("StatusPanel0"));
  FHasData = new QCheckBox(this);
  FHasData->setObjectName(QStringLiteral("StatusPanel1"));
  FHasData->setMinimumWidth(50);
  FHasData->setFocusPolicy(Qt::NoFocus);
  FHasData->setAttribute(Qt::WA_TransparentForMouseEvents);  // it shows, the user does not set it
  addWidget(FHasData);
  // The only panel with a stretch factor, so it takes the spare width when the window grows.
  FStatusText = MakePanel(400, QString(), 1);
  FStatusText->setObjectName(QStringLiteral("StatusPanel2"));
  FConnection = MakePanel(30, QString());
  FConnection->setObjectName(QStringLiteral("StatusPanel3"));
  FConnection->setAlignment(Qt::AlignCenter);
  FNum = MakePanel(30, QStringLiteral("Num"));
  FNum->setObjectName(QStringLiteral("StatusPanel4"));
  FCaps = MakePanel(30, QStringLiteral("Caps"));
  FCaps->setObjectName(QStringLiteral("StatusPanel5"));
  FClock = MakePanel(50, QString());
  FClock->setObjectName(QStringLiteral("StatusPanel6"));
  // Both calls need all panels to exist, and they fill the image, locks and clock before the first
  // tick a second later.
  SetConnectionImage(kImageDisconnected);
  Refresh();
  FTick.setInterval(1000);
  connect(&FTick, &QTimer::timeout, this, &TMainStatusBar::Refresh);
  FTick.start();
}

// Panels are appended, so the order of the calls in the constructor is the order on screen.
QLabel* TMainStatusBar::MakePanel(int Width, const QString& Text, int Stretch) {
  auto* Panel = new QLabel(Text, this);
  Panel->setMinimumWidth(Width);
  Panel->setFrameShape(QFrame::StyledPanel);
  Panel->setFrameShadow(QFrame::Sunken);
  addWidget(Panel, Stretch);
  return Panel;
}

// Panel 3 and unknown indexes give an empty string.
QString TMainStatusBar::PanelText(int Index) const {
  switch (Index) {
    case 0: return FIdentifier->text();
    case 1: return FHasData->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case 2: return FStatusText->text();
    case 4: return FNum->text();
    case 5: return FCaps->text();
    case 6: return FClock->text();
    default: return QString();
  }
}

void TMainStatusBar::SetPanelText(int Index, const QString& Text) {
  switch (Index) {
    case 0: FIdentifier->setText(Text); break;
    // Any text but "1" clears the box, the empty one included.
    case 1: FHasData->setChecked(Text == QLatin1String("1")); break;
    case 2:
      FStatusText->setText(Text);
      FStatusText->repaint();  // shown at once: the status texts precede long steps
      break;
    case 4: FNum->setText(Text); break;
    case 5: FCaps->setText(Text); break;
    // Lasts until the next tick, when Refresh writes the time over it; the texts of panels 4 and 5
    // stay, since Refresh only enables or greys them.
    case 6: FClock->setText(Text); break;
    default: break;
  }
}

void TMainStatusBar::SetConnectionImage(int Image) {
  FImage = Image;
  const QList<QIcon>& Images = MainImageList();
  // The icon is as high as a line of text, so it does not make the bar taller.
  const int Side = FConnection->fontMetrics().height();
  FConnection->setPixmap(Image >= 0 && Image < Images.size()
                             ? Images[Image].pixmap(QSize(Side, Side), devicePixelRatio())
                             : QPixmap());
  // An index outside the list empties the panel, and whatever is not kImageConnected reads as
  // disconnected here.
  FConnection->setToolTip(Image == kImageConnected ? tr("Connected") : tr("Disconnected"));
}

void TMainStatusBar::Refresh() {
  FNum->setEnabled(LockOn("numlock"));
  FCaps->setEnabled(LockOn("capslock"));
  FClock->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")));
}

}  // namespace kv::organizer
