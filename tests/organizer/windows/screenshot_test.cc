// Screenshots of the four small windows at the scale the test runs with
// (100 %, and 200 % through QT_SCALE_FACTOR), saved beside the test, and no
// label, button, check box or list whose text is wider than its room.
#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer {
namespace {

// The check itself finds a squeezed label and button.
TEST(WindowScreenshots, TheCheckSeesClippedText) {
  kv::testing::TestApp();
  QWidget w;
  auto* l = new QLabel(QStringLiteral("Please wait............."), &w);
  l->setObjectName(QStringLiteral("squeezed"));
  l->setGeometry(0, 0, 20, 30);
  auto* b = new QPushButton(QStringLiteral("Cancel"), &w);
  b->setGeometry(0, 40, 20, 30);
  EXPECT_EQ(testing::Clipped(&w).size(), 2u);
}

TEST(WindowScreenshots, NoTextIsClipped) {
  testing::TWindows w;
  w.Main.show();
  w.Progress->InitProgressForm("Backup \"notes_02.abk\"", "Processing backup file ...");
  w.Progress->SetIndicator22("Compression: High", 35);
  w.Adding->ShowOperation("Importing file", "/home/user/Documents/Quarterly figures of the year.xlsx");
  w.Adding->Indicator->setValue(60);
  w.CompLevel->CompLevel->setCurrentIndex(9);
  const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(folder);
  for (QDialog* d : w.All()) {
    SCOPED_TRACE(d->objectName().toStdString());
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    const QPixmap shot = d->grab();
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), scale);
    EXPECT_EQ(shot.size(), d->size() * scale);
    EXPECT_TRUE(shot.save(QDir(folder).filePath(
        d->objectName() + QStringLiteral("@") + QString::number(int(scale * 100)) + QStringLiteral(".png"))));
    for (const std::string& c : testing::Clipped(d)) ADD_FAILURE() << c;
    d->hide();
  }
}

}  // namespace
}  // namespace kv::organizer
