// Screenshots of the three views in a main window with their tool bars, and
// of the editor's find and font dialogs, at the scale the test runs with
// (100 %, and 200 % through QT_SCALE_FACTOR), saved beside the test; no
// label, button, check box or list whose text is wider than its room.
#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/document/DocumentView.h"
#include "organizer/views/sheet/SheetView.h"
#include "platform/ui/wordprocessor/editor/DocFindDlg.h"
#include "platform/ui/wordprocessor/editor/DocFontDlg.h"
#include "tests/organizer/views/ViewTestSupport.h"
#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer::views::test {
namespace {

void Check(QWidget* Window, const QString& Name) {
  SCOPED_TRACE(Name.toStdString());
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
  const QString Folder = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(Folder);
  const qreal Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  EXPECT_TRUE(Window->grab().save(QDir(Folder).filePath(Name + "@" + QString::number(int(Scale * 100)) + ".png")));
  for (const std::string& C : kv::organizer::testing::Clipped(Window)) ADD_FAILURE() << C;
  Window->hide();
}

TEST(ViewScreenshots, NoTextIsClipped) {
  TViewFixture F;
  F.C->AddNode("Document");
  TDocumentView* Document = new TDocumentView(*F.C->Form, F.Dialogs);
  TSheetView* Sheet = new TSheetView(*F.C->Form, F.Dialogs);
  TDiagramView* Diagram = new TDiagramView(*F.C->Form, F.Dialogs);
  const std::vector<std::pair<QWidget*, QToolBar*>> Views = {
      {Document, Document->ToolBar()}, {Sheet, Sheet->ToolBar()}, {Diagram, Diagram->ToolBar()}};
  for (const auto& [View, Bar] : Views) {
    QMainWindow Main;
    Main.resize(1200, 800);
    Main.addToolBar(Bar);
    Bar->show();
    Main.setCentralWidget(View);
    Check(&Main, View->objectName());
  }
  TDocumentView Shown(*F.C->Form, F.Dialogs);
  kv::ui::wp::TDocFindDlg Find(Shown.Editor());
  Check(&Find, Find.objectName());
  kv::ui::wp::TDocFontDlg Font;
  Check(&Font, Font.objectName());
}

}  // namespace
}  // namespace kv::organizer::views::test
