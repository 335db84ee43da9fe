// The skin: "&Skin" switches it and writes the setting; on, the program's
// windows take the skin's palette except the unskinned widgets; off, they
// follow the desktop's palette, a dark one included.
#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <gtest/gtest.h>

#include "organizer/app/MainStatusBar.h"
#include "organizer/skins/Skins.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer::skins {
namespace {

using organizer::testing::TMainWindow;

// The constructor derives a full palette from one colour; the roles the tests compare are then set
// outright. Base differs from Window, so mixing up the two would show.
QPalette Dark() {
  QPalette p(QColor(0x20, 0x22, 0x26));
  p.setColor(QPalette::Window, QColor(0x20, 0x22, 0x26));
  p.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Base, QColor(0x14, 0x15, 0x18));
  p.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
  return p;
}

TEST(Skins, SwitchedByTheMenuAndRemembered) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  TSkins* skins = W.findChild<TSkins*>();
  ASSERT_TRUE(skins);
  // Read before the skin goes on, so it stays the desktop's colour whatever switching does to the
  // palettes.
  const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
  EXPECT_FALSE(skins->Active());

  W.OptSkin->trigger();  // on
  QCoreApplication::processEvents();
  EXPECT_TRUE(skins->Active());
  EXPECT_TRUE(W.OptSkin->isChecked());
  EXPECT_EQ(M.Settings.ReadString("Skin", "Skinned"), "1");
  EXPECT_EQ(W.palette().color(QPalette::Window), TSkins::SkinPalette().color(QPalette::Window));
  EXPECT_EQ(W.Tree()->palette().color(QPalette::Base), TSkins::SkinPalette().color(QPalette::Base));
  EXPECT_EQ(W.TabControl()->palette().color(QPalette::Window), desktopWindow) << "the tab strip is not skinned";
  EXPECT_EQ(W.StatusBar()->NodeDataCheck()->palette().color(QPalette::Window), desktopWindow);

  W.OptSkin->trigger();  // off
  QCoreApplication::processEvents();
  EXPECT_FALSE(skins->Active());
  // Switching off writes "0" and does not remove the entry.
  EXPECT_EQ(M.Settings.ReadString("Skin", "Skinned"), "0");
  EXPECT_EQ(W.palette().color(QPalette::Window), desktopWindow);
  EXPECT_EQ(W.TabControl()->palette().color(QPalette::Window), desktopWindow);

  // The start-up settings switch it without writing.
  W.OptSkin->setChecked(true);
  // setChecked emits toggled but not triggered, while trigger() above emits both. The "0" left by
  // the last trigger would have become "1" had this switch been written.
  EXPECT_TRUE(skins->Active());
  EXPECT_EQ(M.Settings.ReadString("Skin", "Skinned"), "0");
  W.OptSkin->setChecked(false);
}

TEST(Skins, OffFollowsADarkDesktopPalette) {
  const QPalette desktop = QApplication::palette();
  // The palette belongs to the whole application, so it is set before the window is built and put
  // back at the end for the tests that follow.
  QApplication::setPalette(Dark());
  {
    TMainWindow M;
    TFrmMain& W = *M.Window;
    W.OptSkin->trigger();
    // On and off again, so the colours checked are those restored after the skin and not just the
    // ones the window started with.
    W.OptSkin->trigger();
    QCoreApplication::processEvents();
    // These checks let the test go on when they fail; an ASSERT would return early and leave the
    // dark palette in place.
    EXPECT_EQ(W.Tree()->palette().color(QPalette::Base), Dark().color(QPalette::Base));
    EXPECT_EQ(W.palette().color(QPalette::WindowText), Dark().color(QPalette::WindowText));
  }
  QApplication::setPalette(desktop);
}

}  // namespace
}  // namespace kv::organizer::skins
