// Screenshots of the find window with hits and of the tips dialog at the
// scale the test runs with (100 %, and 200 % through QT_SCALE_FACTOR), and
// no label, button, check box or list whose text is wider than its room.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "organizer/search/FrmFind.h"
#include "organizer/search/SearchHost.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "organizer/tips/FrmTips.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/search/SearchSamples.h"
#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer::search::test {
namespace {

TEST(SearchScreenshots, NoTextIsClipped) {
  kv::testing::TestApp();
  TSeeded c;
  TOperationGuard guard;
  ui::TScriptedDialogService dialogs;
  TfrmFind find(*c.Engine, kDatabaseName, guard, dialogs);
  // No hit is opened here, so the actions can stay empty; only the tree matters, as hits take
  // their captions and positions from it.
  struct THost : ISearchHost {
    ui::tree::TNodeTree Tree;
    ui::tree::TNodeTree* SearchTree() override { return &Tree; }
    void SelectNode(QTreeWidgetItem*) override {}
    void ShowFile(int32_t, const QString&) override {}
    void ShowPicture(int32_t) override {}
    void ShowDocument() override {}
    void FocusTree() override {}
  } host;
  host.Tree.SetNodes(c.Tree);
  find.SetHost(&host);
  find.ComboBox1->setCurrentText("budget");
  find.ContentSearch->setChecked(true);
  // The handler is called directly because the window is not shown until the loop below.
  find.SpeedButton1Click();
  EXPECT_GT(find.ListView1->topLevelItemCount(), 0);
  tips::TfrmTips tipsWindow;
  // Each call moves one tip on, so if the tips are reordered the number of calls must change for
  // the longest one to be measured.
  tipsWindow.NextTip();
  tipsWindow.NextTip();
  tipsWindow.NextTip();  // the longest tip
  // The value only names the picture: 2 gives "@200", unset gives "@100". Qt applies the factor
  // itself.
  const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(folder);
  // The element type is spelled out because the two pointers have different types and none could
  // be deduced.
  for (QDialog* d : std::initializer_list<QDialog*>{&find, &tipsWindow}) {
    SCOPED_TRACE(d->objectName().toStdString());
    d->show();
    // Sizes are settled only once the window is exposed, so grabbing and measuring wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QCoreApplication::processEvents();
    const QPixmap shot = d->grab();
    EXPECT_TRUE(shot.save(QDir(folder).filePath(d->objectName() + QStringLiteral("@") +
                                                QString::number(int(scale * 100)) + QStringLiteral(".png"))));
    // Each clipped text is a failure of its own that does not end the test, so one run reports
    // them all.
    for (const std::string& clipped : organizer::testing::Clipped(d)) ADD_FAILURE() << clipped;
    for (const QTreeWidget* list : d->findChildren<QTreeWidget*>())
      for (int i = 0; i < list->columnCount(); ++i)
        EXPECT_GE(list->header()->sectionSize(i), list->header()->sectionSizeHint(i)) << "heading " << i;
    d->hide();
  }
}

}  // namespace
}  // namespace kv::organizer::search::test
