/*
 * Switches the whole application between a built-in look and the desktop's style and palette,
 * which the constructor captures before any switch. The menu action's toggled signal drives
 * SetActive, which changes the application and then lets ApplyToUnskinned correct the widgets
 * marked by a property. The choice is written to the settings only when the action is triggered.
 */
#include "organizer/skins/Skins.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QWidget>

#include "organizer/app/FrmMain.h"
#include "organizer/app/MainStatusBar.h"
#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer::skins {

TSkins::TSkins(TFrmMain& Main)
    : QObject(&Main),
      FMain(Main),
      FDesktopStyle(QApplication::style()->name()),
      FDesktopPalette(QApplication::palette()) {
  // Marked before the first switch, since ApplyToUnskinned finds its widgets by this property.
  Main.TabControl()->setProperty(kUnskinnedProperty, true);
  Main.StatusBar()->NodeDataCheck()->setProperty(kUnskinnedProperty, true);
  connect(Main.OptSkin, &QAction::toggled, this, &TSkins::SetActive);
  // Qt emits triggered for a user's choice but not for setChecked, so a switch made by code, such
  // as the one in the destructor, leaves the stored setting alone.
  connect(Main.OptSkin, &QAction::triggered, this, [this](bool On) {
    FMain.Settings().WriteString(QStringLiteral("Skin"), QStringLiteral("Skinned"),
                                 On ? QStringLiteral("1") : QStringLiteral("0"));
  });
  // The connection reports later changes only, so an action that is already checked is applied
  // here.
  if (Main.OptSkin->isChecked()) SetActive(true);
}

TSkins::~TSkins() {
  // The application outlives the window: it gets the desktop's look back.
  if (FActive) SetActive(false);
}

QPalette TSkins::SkinPalette() {
  const QColor window(0xDD, 0xE4, 0xEE), base(0xFA, 0xFB, 0xFD), text(0x1A, 0x23, 0x33), accent(0x2F, 0x5D, 0x9E);
  // Roles not named below, such as Light and Dark, are computed by Qt from this one colour.
  QPalette p(window);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0xEC, 0xF0, 0xF6));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xD2, 0xDB, 0xE8));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x6B, 0x75, 0x85));
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::BrightText, Qt::white);
  // setColor without a group writes all groups, so the disabled colours must come after the calls
  // above.
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, QColor(0x8A, 0x93, 0xA0));
  return p;
}

void TSkins::SetActive(bool On) {
  // Also ends the round trip: setChecked below emits toggled, which calls this method again with
  // the same value.
  if (On == FActive) return;
  // Set before ApplyToUnskinned, which reads it to choose the direction.
  FActive = On;
  if (On) {
    QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(kSkinStyle)));
    QApplication::setPalette(SkinPalette());
  } else {
    QApplication::setStyle(QStyleFactory::create(FDesktopStyle));
    QApplication::setPalette(FDesktopPalette);
  }
  ApplyToUnskinned();
  if (FMain.OptSkin->isChecked() != On) FMain.OptSkin->setChecked(On);
}

QStyle* TSkins::DesktopStyle() {
  // One object for every unskinned widget, kept by the application, which
  // outlives them all.
  if (!FUnskinnedStyle) {
    // Made on first use. QWidget::setStyle takes no ownership, hence the parent set below.
    FUnskinnedStyle = QStyleFactory::create(FDesktopStyle);
    FUnskinnedStyle->setParent(qApp);
  }
  return FUnskinnedStyle;
}

void TSkins::ApplyToUnskinned() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (!w->property(kUnskinnedProperty).toBool()) continue;
    if (FActive) {
      w->setStyle(DesktopStyle());
      // Every role its own, so the application's skin palette does not show through.
      QPalette own = FDesktopPalette;
      own.setResolveMask(~QPalette::ResolveMask(0));
      w->setPalette(own);
    } else {
      // A null style and an empty palette drop the widget's own settings, so it follows the
      // application again, which has the desktop's look by now.
      w->setStyle(nullptr);
      w->setPalette(QPalette());
    }
  }
}

}  // namespace kv::organizer::skins
