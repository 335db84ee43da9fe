// Screenshots of the main window with a collection open, at the scale the
// test runs with (100 %, and 200 % through QT_SCALE_FACTOR), saved beside
// the test; no label, button, tab, menu title or status panel whose text is
// wider than its room.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include "tests/organizer/app/MainWindowSamples.h"
#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer {
namespace {

// Tabs and menu titles, which Clipped does not look at.
std::vector<std::string> ClippedTabsAndMenus(TFrmMain& W) {
  std::vector<std::string> Out;
  const QTabBar* Tabs = W.TabControl();
  for (int I = 0; I < Tabs->count(); ++I)
    if (Tabs->fontMetrics().horizontalAdvance(Tabs->tabText(I)) > Tabs->tabRect(I).width())
      Out.push_back("tab " + Tabs->tabText(I).toStdString());
  const QMenuBar* Bar = W.menuBar();
  for (QAction* A : Bar->actions()) {
    QString Text = A->text();
    Text.remove(QLatin1Char('&'));
    if (Bar->fontMetrics().horizontalAdvance(Text) > Bar->actionGeometry(A).width())
      Out.push_back("menu " + Text.toStdString());
  }
  return Out;
}

TEST(MainWindowScreenshot, NoTextIsClipped) {
  testing::TMainWindow M;
  TFrmMain& W = *M.Window;
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  ASSERT_TRUE(M.Collection().NewDB(M.Path("Household notes.adb")));
  W.NodeToolBar->show();
  W.TabControl()->show();
  M.Tree().expandAll();
  QCoreApplication::processEvents();
  const qreal Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  const QString Folder = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(Folder);
  const QPixmap Shot = W.grab();
  EXPECT_EQ(Shot.size(), W.size() * Scale);
  EXPECT_TRUE(Shot.save(QDir(Folder).filePath(QStringLiteral("FrmMain@%1.png").arg(int(Scale * 100)))));
  for (const std::string& C : testing::Clipped(&W)) ADD_FAILURE() << C;
  for (const std::string& C : ClippedTabsAndMenus(W)) ADD_FAILURE() << C;
}

}  // namespace
}  // namespace kv::organizer
