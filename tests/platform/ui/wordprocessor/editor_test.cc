// The editor widget driven offscreen: zoom, layouts, highlight, rulers,
// pop-up menu, dialogs, pictures, links, drops, printing.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsScene>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include "platform/ui/wordprocessor/codec/DocFormat.h"
#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocEditorPane.h"
#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"
#include "platform/ui/wordprocessor/editor/DocRuler.h"
#include "platform/ui/wordprocessor/editor/DocSymbolDlg.h"
#include "platform/ui/wordprocessor/editor/DocTextItem.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/SampleDocs.h"
#include "tests/support/TempDir.h"

namespace kv::ui::wp {
namespace {

using kv::testing::OnNextModal;
using kv::testing::TestApp;
using testing::CharFormatAt;

// A pane on screen with some text, the caret at the start.
struct TShownPane {
  // Members are built in declaration order, so this line has to stay above Pane: Qt aborts when a
  // widget is made before the QApplication exists.
  QApplication& App = TestApp();  // before any widget
  TDocEditorPane Pane;
  // Borrowed from Pane, which owns it, so the pointer holds for as long as this struct lives.
  TDocEditor* Editor;
  // The text goes in through a cursor like any other edit, so it can leave an undo step and the
  // modified flag behind. Tests that check either one take a baseline first, or load their text
  // with LoadFromBytes instead.
  explicit TShownPane(const QString& Text = "alpha beta gamma") {
    Pane.resize(800, 600);
    Editor = Pane.Editor();
    QTextCursor C(Editor->Document());
    C.insertText(Text);
    C.movePosition(QTextCursor::Start);
    Editor->SetTextCursor(C);
    Pane.show();
    // Delivers the pending show and resize events, so that the viewport and the ruler have their
    // final sizes before a test measures them.
    QApplication::processEvents();
  }
  // find searches from the start of the document and matches inside words too, so Word has to
  // occur first at the place the test means.
  void Select(const QString& Word) { Editor->SetTextCursor(Editor->Document()->find(Word)); }
  // A cursor's charFormat describes the character before its position, hence the + 1. In "alpha
  // beta gamma", "beta" starts at 6, and position 7 gives the format of its "b".
  QTextCharFormat FormatOf(const QString& Word) {
    QTextCursor C(Editor->Document());
    C.setPosition(Editor->Document()->find(Word).selectionStart() + 1);
    return C.charFormat();
  }
};

// Closes the dialog by clicking its own Ok button, so the values take the same path as for a user.
// The dialog needs a button box that holds an Ok button.
void Accept(QWidget* Dialog) {
  Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST(DocEditorTest, ZoomAndLayouts) {
  TShownPane S;
  TDocEditor& E = *S.Editor;
  int Signalled = 0;
  // Only the number of signals is counted; the zoom itself is read back from the editor after each
  // step.
  QObject::connect(&E, &TDocEditor::ZoomChanged, [&](int) { Signalled++; });
  struct Step {
    std::function<void()> Act;
    int Zoom;
  };
  // The steps run in order and each starts from the zoom the last one left: 75, then up 10 to 85
  // and back to 75. A request for 5 is raised to the lower limit 10, zooming out there stays at
  // 10, and 9999 is cut to 500.
  const Step Steps[] = {{[&] { E.SetZoom(75); }, 75}, {[&] { E.ZoomIn(); }, 85},
                        {[&] { E.ZoomOut(); }, 75},   {[&] { E.SetZoom(5); }, 10},
                        {[&] { E.ZoomOut(); }, 10},   {[&] { E.SetZoom(9999); }, 500}};
  for (const Step& St : Steps) {
    St.Act();
    EXPECT_EQ(E.Zoom(), St.Zoom);
    // The zoom lives in the view's transform, not in the document: 85 percent has to show as a
    // scale of 0.85.
    EXPECT_DOUBLE_EQ(E.transform().m11(), St.Zoom / 100.0);
  }
  // Six steps give five signals, because zooming out at the lower limit of 10 changes nothing.
  EXPECT_EQ(Signalled, 5);  // no signal when the zoom stays

  // Normal layout wraps to the window; the page layout to the paper.
  E.SetZoom(100);
  const double NormalWidth = E.Document()->pageSize().width();
  // At 100 percent view and document pixels are the same size, so the distance between the text
  // edges can be held against the viewport width less 8 pixels.
  EXPECT_LT(std::abs(E.TextRightInView() - E.TextLeftInView() - (E.viewport()->width() - 8)), 2.0);
  // Noted before the switch to the page layout, which sets a new page size on the document. The
  // count is compared again once the added lines are undone.
  const int UndoSteps = E.Document()->availableUndoSteps();
  E.Document()->setModified(false);
  E.SetLayout(TDocLayout::Page);
  const TPageSetup& P = E.PageSetup();
  const double Offset = TwipsToPixels(TDocEditor::kPageOffsetTwips);
  // The offset lies on both sides of the paper, so it counts twice, here and in the scene height
  // further down.
  EXPECT_DOUBLE_EQ(E.sceneRect().width(), TwipsToPixels(P.PaperWidth) + 2 * Offset);
  EXPECT_DOUBLE_EQ(E.Document()->pageSize().height(), TwipsToPixels(P.PaperHeight));
  EXPECT_NEAR(E.TextRightInView() - E.TextLeftInView(), TwipsToPixels(P.TextWidth()), 1.0);
  EXPECT_NE(E.Document()->pageSize().width(), NormalWidth);
  // Enough text for three pages makes the scene three pages high.
  QTextCursor C(E.Document());
  C.movePosition(QTextCursor::End);
  // The edit block joins the 200 insertions into one undo step, which the single undo below relies
  // on to take them all back.
  C.beginEditBlock();
  for (int I = 0; I < 200; I++) C.insertText("line\n");
  C.endEditBlock();
  // Lets the layout and the scene catch up with the new text before pages and heights are read.
  QApplication::processEvents();
  const int Pages = E.Document()->pageCount();
  EXPECT_GE(Pages, 3);
  // Pages are stacked without a gap: the height is the page count times the paper height, plus one
  // offset above the first page and one below the last.
  EXPECT_DOUBLE_EQ(E.sceneRect().height(), Pages * TwipsToPixels(P.PaperHeight) + 2 * Offset);
  E.Document()->undo();  // the 200 lines
  EXPECT_EQ(E.Document()->availableUndoSteps(), UndoSteps) << "a layout switch is no edit";
  // The lines and their undo may have left the flag set. It is cleared so that the later check
  // speaks for the two layout switches alone.
  E.Document()->setModified(false);

  // "Change Layout" in the pop-up menu switches back and forth; the text is not changed.
  QAction* Change = E.PopupMenu()->actions().last();
  Change->trigger();
  EXPECT_EQ(E.Layout(), TDocLayout::Normal);
  Change->trigger();
  EXPECT_EQ(E.Layout(), TDocLayout::Page);
  EXPECT_FALSE(E.Document()->isModified());
  // Wrapping is turned off while the page layout is still active and has to take effect on the
  // return to the normal layout. There the document gets a negative page width, so lines are not
  // broken at a width.
  E.SetWordWrap(false);
  E.SetLayout(TDocLayout::Normal);
  EXPECT_LT(E.Document()->pageSize().width(), 0);
}

// Other tests reach the items by index, so this order is a contract: 1 is the highlight, 3 and 4
// the zoom, 6 the table, and the last one the layout. Separators are actions too and take up an
// index; a new item in the middle shifts those behind it.
TEST(DocEditorTest, PopupMenuHasTheViewsItemsInOrder) {
  TShownPane S;
  QStringList Texts;
  for (QAction* A : S.Editor->PopupMenu()->actions()) Texts << (A->isSeparator() ? "-" : A->text());
  EXPECT_EQ(Texts, (QStringList{"Image Placement", "Highlight selected text", "-", "Zoom in", "Zoom out",
                                "-", "Insert table", "Change Layout"}));
  S.Editor->PopupMenu()->actions()[3]->trigger();
  EXPECT_EQ(S.Editor->Zoom(), 110);
  S.Editor->PopupMenu()->actions()[4]->trigger();
  EXPECT_EQ(S.Editor->Zoom(), 100);
}

// Yellow becomes white, anything else yellow: twice gives white, not the old colour.
TEST(DocEditorTest, HighlightToggles) {
  TShownPane S;
  const QColor Yellow(255, 255, 0), White(255, 255, 255), Green(0, 255, 0);
  QTextCharFormat GreenBg;
  GreenBg.setBackground(Green);
  // "gamma" starts out green, to cover a background that is neither missing nor one of the two
  // toggle colours.
  QTextCursor C = S.Editor->Document()->find("gamma");
  C.mergeCharFormat(GreenBg);
  struct Case {
    const char* Word;
    std::vector<QColor> After;  // background after each toggle
  };
  // "alpha" has no background and goes yellow, white, yellow. "gamma" goes from green to yellow
  // and then to white; the green does not come back.
  const Case Cases[] = {{"alpha", {Yellow, White, Yellow}}, {"gamma", {Yellow, White}}};
  QAction* Highlight = S.Editor->PopupMenu()->actions()[1];
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Word);
    for (const QColor& Want : K.After) {
      // The word is selected afresh before each toggle, so a round does not depend on the
      // selection the last one left.
      S.Select(K.Word);
      Highlight->trigger();
      EXPECT_EQ(S.FormatOf(K.Word).background().color(), Want);
    }
  }
  // Asks for the property rather than the colour, because a format without a background still
  // returns a brush with some colour. The word between the two highlighted ones must have gained
  // no background.
  EXPECT_FALSE(S.FormatOf("beta").hasProperty(QTextFormat::BackgroundBrush));
  // Without a selection the text typed next is highlighted.
  QTextCursor End(S.Editor->Document());
  // The caret now stands behind "gamma", which the loop left white, so the toggle has to turn the
  // typing format yellow.
  End.movePosition(QTextCursor::End);
  S.Editor->SetTextCursor(End);
  S.Editor->ToggleHighlight();
  // A graphics scene hands keys to its focus item, so the editor takes the focus before any
  // typing.
  S.Editor->setFocus();
  QTest::keyClicks(S.Editor->viewport(), " delta");
  QApplication::processEvents();
  EXPECT_TRUE(S.Editor->Document()->toPlainText().endsWith(" delta"));
  EXPECT_EQ(S.FormatOf("delta").background().color(), Yellow);
}

TEST(DocEditorTest, RulerChangesIndentsAndTabs) {
  TShownPane S;
  TDocRuler* R = S.Pane.Ruler();
  // At 100 percent a mix-up of ruler and document pixels would go unnoticed. At 150 a centimetre
  // is about 37.8 pixels in the document but about 56.7 on the ruler.
  S.Editor->SetZoom(150);
  QApplication::processEvents();
  const double Cm = CmToPixels(1);
  // Plays a whole drag: press, one move with the left button held, release. The release has its
  // own height, so that a marker can be let go outside the ruler while the move before it stays
  // inside.
  auto Drag = [&](double FromX, double ToX, double Y, double ReleaseY) {
    QTest::mousePress(R, Qt::LeftButton, {}, QPoint(qRound(FromX), qRound(Y)));
    QMouseEvent Move(QEvent::MouseMove, QPointF(ToX, Y), R->mapToGlobal(QPointF(ToX, Y)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(R, &Move);
    QTest::mouseRelease(R, Qt::LeftButton, {}, QPoint(qRound(ToX), qRound(ReleaseY)));
  };
  // The height of the press picks the marker: the left and right indents and the tabs are taken
  // near the lower edge, the first-line indent near the upper one.
  const double Bottom = R->height() - 2, Top = 2;
  Drag(R->MarkerX(TRulerMarker::LeftIndent), R->XOfDoc(2 * Cm), Bottom, Bottom);
  QTextBlockFormat F = S.Editor->TextCursor().blockFormat();
  EXPECT_NEAR(F.leftMargin(), 2 * Cm, 1.0);
  // The marker has to follow the paragraph, and the next drag starts from where it now stands.
  EXPECT_NEAR(R->MarkerX(TRulerMarker::LeftIndent), R->XOfDoc(2 * Cm), 1.0);
  Drag(R->MarkerX(TRulerMarker::FirstIndent), R->XOfDoc(3 * Cm), Top, Top);
  // Qt counts the first-line indent from the left margin. With that at 2 cm and the marker dropped
  // at 3 cm, 1 cm is left.
  EXPECT_NEAR(S.Editor->TextCursor().blockFormat().textIndent(), Cm, 1.0);
  const double RightX = R->MarkerX(TRulerMarker::RightIndent);
  // This drag is a plain distance on the ruler, without XOfDoc to scale it, so the zoom factor is
  // written out: 1.5 cm times 1.5 is about 85 ruler pixels, for a margin of about 57 document
  // pixels.
  Drag(RightX, RightX - 1.5 * Cm * 1.5, Bottom, Bottom);
  EXPECT_NEAR(S.Editor->TextCursor().blockFormat().rightMargin(), 1.5 * Cm, 1.0);

  // The tab selector cycles the kinds; a click on the scale adds one of that kind.
  R->TabSelector()->click();
  EXPECT_EQ(R->TabKind(), QTextOption::CenterTab);
  R->TabSelector()->click();
  EXPECT_EQ(R->TabKind(), QTextOption::RightTab);
  QTest::mouseClick(R, Qt::LeftButton, {}, QPoint(qRound(R->XOfDoc(5 * Cm)), qRound(Bottom)));
  auto Tabs = S.Editor->TextCursor().blockFormat().tabPositions();
  ASSERT_EQ(Tabs.size(), 1);
  EXPECT_EQ(Tabs[0].type, QTextOption::RightTab);
  // Tab stops are counted from the zero of the scale, not from the indent: with the left margin
  // still at 2 cm this stop reads 5 cm, not 3.
  EXPECT_NEAR(Tabs[0].position, 5 * Cm, 1.0);
  // Dragged along it moves; dragged off the ruler it goes.
  Drag(R->TabX(0), R->XOfDoc(6 * Cm), Bottom, Bottom);
  EXPECT_NEAR(S.Editor->TextCursor().blockFormat().tabPositions()[0].position, 6 * Cm, 1.0);
  // Only the release leaves the ruler, 40 pixels below its lower edge, so the place of the release
  // decides that the tab goes.
  Drag(R->TabX(0), R->TabX(0), Bottom, R->height() + 40);
  EXPECT_TRUE(S.Editor->TextCursor().blockFormat().tabPositions().isEmpty());
  EXPECT_EQ(S.Editor->Document()->toPlainText(), "alpha beta gamma");
}

TEST(DocEditorTest, DialogsApplyToTheDocument) {
  // The dialogs run one after another on the same document, and the later checks build on what the
  // earlier ones left, so their order matters.
  TShownPane S("one\ntwo");
  TDocEditor& E = *S.Editor;

  // The handler has to be set before the dialog opens, since the call that runs the dialog does
  // not return until it is closed.
  OnNextModal([](QWidget* D) {
    // The fields are found by object name. A renamed field gives a null pointer here rather than a
    // failed check.
    D->findChild<QComboBox*>("Alignment")->setCurrentIndex(1);
    D->findChild<QDoubleSpinBox*>("LeftIndent")->setValue(1.0);
    D->findChild<QDoubleSpinBox*>("SpaceAfter")->setValue(6);
    D->findChild<QComboBox*>("LineSpacing")->setCurrentIndex(2);
    Accept(D);
  });
  ASSERT_TRUE(E.ExecuteParagraphDialog());
  QTextBlockFormat F = E.TextCursor().blockFormat();
  // The mask drops the vertical alignment bits, which can be set alongside the horizontal ones.
  EXPECT_EQ(F.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_NEAR(F.leftMargin(), CmToPixels(1), 0.01);
  // The dialog takes points and the document holds pixels at 96 to the inch: 6 points are 6 * 96 /
  // 72 = 8 pixels.
  EXPECT_NEAR(F.bottomMargin(), 8, 0.01);
  EXPECT_EQ(F.lineHeightType(), QTextBlockFormat::ProportionalHeight);
  EXPECT_EQ(F.lineHeight(), 200);

  OnNextModal([](QWidget* D) {
    QListWidget* Styles = D->findChild<QListWidget*>("Styles");
    // The style is picked by its label, so its place in the list may change. Without such a label
    // the row stays as it was, and the check for a decimal list tells.
    for (int I = 0; I < Styles->count(); I++)
      if (Styles->item(I)->text() == "1. 2. 3.") Styles->setCurrentRow(I);
    Accept(D);
  });
  ASSERT_TRUE(E.ExecuteBulletDialog());
  ASSERT_TRUE(E.TextCursor().currentList());
  EXPECT_EQ(E.TextCursor().currentList()->format().style(), QTextListFormat::ListDecimal);
  OnNextModal([](QWidget* D) {
    D->findChild<QListWidget*>("Styles")->setCurrentRow(0);  // none
    Accept(D);
  });
  ASSERT_TRUE(E.ExecuteBulletDialog());
  EXPECT_FALSE(E.TextCursor().currentList());

  OnNextModal([](QWidget* D) {
    // The cast is unchecked: the next modal dialog has to be the symbol dialog. The caret is still
    // at the start of "one", so the euro sign lands in front of it.
    static_cast<TDocSymbolDlg*>(D)->SelectSymbol(QChar(0x20AC));
    Accept(D);
  });
  ASSERT_TRUE(E.ExecuteSymbolDialog());
  EXPECT_TRUE(E.Document()->toPlainText().startsWith(QString(QChar(0x20AC)) + "one"));

  OnNextModal([](QWidget* D) {
    D->findChild<QSpinBox*>("Rows")->setValue(3);
    D->findChild<QSpinBox*>("Columns")->setValue(4);
    D->findChild<QDoubleSpinBox*>("ColumnWidth")->setValue(2);
    Accept(D);
  });
  // Index 6 counts the two separators above the item. The caret ends up inside the new table,
  // which is how the test gets hold of it.
  E.PopupMenu()->actions()[6]->trigger();  // "Insert table"
  QTextTable* Table = E.TextCursor().currentTable();
  ASSERT_TRUE(Table);
  EXPECT_EQ(Table->rows(), 3);
  EXPECT_EQ(Table->columns(), 4);
  // Index 3 is the last of the four columns, so the width has reached the whole row and not just
  // the first column.
  EXPECT_NEAR(Table->format().columnWidthConstraints()[3].rawValue(), CmToPixels(2), 0.01);
  // Inside the table the dialog edits that table.
  OnNextModal([](QWidget* D) {
    EXPECT_FALSE(D->findChild<QSpinBox*>("Rows")->isEnabled());
    D->findChild<QDoubleSpinBox*>("Border")->setValue(3);
    Accept(D);
  });
  ASSERT_TRUE(E.ExecuteTableDialog());
  // The same table object means that the format was changed in place, with the cells and their
  // text left alone.
  EXPECT_EQ(E.TextCursor().currentTable(), Table);
  EXPECT_DOUBLE_EQ(Table->format().border(), 3);

  OnNextModal([](QWidget* D) {
    QComboBox* Paper = D->findChild<QComboBox*>("Paper");
    Paper->setCurrentIndex(Paper->findText("Letter"));
    D->findChild<QRadioButton*>("Landscape")->setChecked(true);
    D->findChild<QDoubleSpinBox*>("MarginLeft")->setValue(2.54);
    D->findChild<QDoubleSpinBox*>("Header")->setValue(1.27);
    Accept(D);
  });
  // In the page layout the document's page size follows the paper, which the width check below
  // needs.
  E.SetLayout(TDocLayout::Page);
  ASSERT_TRUE(E.ExecutePagePropDialog());
  // Letter is 12240 by 15840 twips upright, and landscape swaps the two. At 1440 twips to the
  // inch, 2.54 cm become 1440 and 1.27 cm become 720; at 15 twips to the pixel the paper is 1056
  // pixels wide.
  EXPECT_EQ(E.PageSetup().PaperWidth, 15840);
  EXPECT_EQ(E.PageSetup().PaperHeight, 12240);
  EXPECT_TRUE(E.PageSetup().Landscape);
  EXPECT_EQ(E.PageSetup().MarginLeft, 1440);
  EXPECT_EQ(E.PageSetup().HeaderY, 720);
  EXPECT_DOUBLE_EQ(E.Document()->pageSize().width(), 1056);
  // The page settings are saved with the text.
  TDocEditor Reloaded;
  // A second editor reads the saved bytes, so the settings can only have come through the RTF. The
  // whole setup is compared, not just the fields set above.
  Reloaded.LoadFromBytes(E.SaveToRtf());
  EXPECT_EQ(Reloaded.PageSetup(), E.PageSetup());

  // Cancel changes nothing.
  const QString Before = E.Document()->toHtml();
  // The HTML taken before holds formats as well as text, so a setting applied in spite of the
  // cancel would show up in the comparison.
  OnNextModal([](QWidget* D) { static_cast<QDialog*>(D)->reject(); });
  EXPECT_FALSE(E.ExecuteParagraphDialog());
  EXPECT_EQ(E.Document()->toHtml(), Before);
}

// What the editor does not show is kept through typing and saving: headers
// and footers, list labels and start numbers, tab leaders. A document of
// another form drops the old headers.
TEST(DocEditorTest, EditingKeepsWhatTheEditorDoesNotShow) {
  TShownPane S;
  TDocEditor& E = *S.Editor;
  struct Case {
    const char* File;
    // An ASSERT inside a check leaves only that lambda; the loop goes on with the next file.
    std::function<void(QTextDocument&)> Check;  // the saved document
  };
  const Case Cases[] = {
      {"lo_headers.rtf",
       [](QTextDocument& D) {
         ASSERT_EQ(PageTexts(D).size(), 2);
         EXPECT_EQ(PageTexts(D)[0]->toPlainText(), "Header bold text");
         EXPECT_EQ(PageTexts(D)[1]->toPlainText(), "Footer text");
       }},
      {"lo_labels.rtf",
       [](QTextDocument& D) {
         // The file has two lettered items. The Return typed after the first adds a third, so the
         // labels run to "c)" while the number list still starts at 5.
         EXPECT_EQ(testing::ListLabels(D).join(" "), QString::fromUtf8("a) b) c) 5. 6. \u2013 \u2013 (I)"));
       }},
      {"lo_tabs.rtf",
       [](QTextDocument& D) {
         // The paragraph made by Return inherits the tabs of the one before, so both "name" and
         // "new" must carry the leaders. There are two entries for three stops, because the plain
         // stop has no leader.
         for (const char* Word : {"name", "new"})
           EXPECT_EQ(D.find(Word).block().blockFormat().property(kTabLeadersProperty).toMap().size(), 2) << Word;
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    QFile File(QString(KV_TEST_DATA) + "/" + C.File);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    // One editor takes all the files in turn, so each load also has to replace what the file
    // before it left.
    E.LoadFromBytes(File.readAll());
    // Typing at the end of the first paragraph, then a new paragraph.
    QTextCursor Cursor(E.Document());
    Cursor.movePosition(QTextCursor::EndOfBlock);
    E.SetTextCursor(Cursor);
    E.setFocus();
    QTest::keyClicks(E.viewport(), " typed");
    QTest::keyClick(E.viewport(), Qt::Key_Return);
    QTest::keyClicks(E.viewport(), "new");
    // Stops here if the keys did not arrive; otherwise the check below would pass on a document
    // nobody had edited.
    ASSERT_TRUE(E.Document()->toPlainText().contains(" typed\nnew")) << E.Document()->toPlainText().toStdString();
    QTextDocument Saved;
    LoadDocument(E.SaveToRtf().toStdString(), Saved);
    C.Check(Saved);
  }
  E.LoadFromBytes("plain text");
  EXPECT_TRUE(PageTexts(*E.Document()).isEmpty());
}

TEST(DocEditorTest, PicturesResizeKeepingProportionsAndChangePlacement) {
  TShownPane S("x");
  kv::test::TempDir Dir;
  const QString Png = QString::fromStdString(Dir / "p.png");
  QFile File(Png);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write(testing::EncodedImage(40, 20, "PNG"));
  // Closing writes out the buffered bytes, so the editor finds the complete picture when it opens
  // the file by path.
  File.close();
  // The chooser stands in for the file dialog and returns a path. An empty string, as set below,
  // counts as a cancelled choice and makes the call return false.
  S.Editor->SetPictureChooser([&] { return Png; });
  ASSERT_TRUE(S.Editor->ExecuteInsertPictureDialog());
  S.Editor->SetPictureChooser([] { return QString(); });
  EXPECT_FALSE(S.Editor->ExecuteInsertPictureDialog());

  QTextCursor Pic(S.Editor->Document());
  Pic.setPosition(0);
  // A picture is a single character in the text. It went in at the caret in front of "x", so it is
  // selected by the range from 0 to 1.
  Pic.setPosition(1, QTextCursor::KeepAnchor);
  S.Editor->SetTextCursor(Pic);
  TDocTextItem* Item = S.Editor->TextItem();
  ASSERT_FALSE(Item->SelectedPicture().isNull());
  // The factor applies to both sides: 40 by 20 becomes 100 by 50.
  ASSERT_TRUE(Item->ResizeSelectedPicture(2.5));
  QTextCursor Probe(S.Editor->Document());
  // Position 1 is just behind the picture, and charFormat looks at the character before the
  // cursor.
  Probe.setPosition(1);
  QTextImageFormat F = Probe.charFormat().toImageFormat();
  EXPECT_DOUBLE_EQ(F.width(), 100);
  EXPECT_DOUBLE_EQ(F.height(), 50);
  ASSERT_TRUE(S.Editor->CyclePicturePlacement());
  Probe.setPosition(1);
  EXPECT_EQ(Probe.charFormat().verticalAlignment(), QTextCharFormat::AlignMiddle);
  // The stored picture is the file's PNG, at its new size.
  QTextDocument Back;
  LoadDocument(S.Editor->SaveToRtf().toStdString(), Back);
  Probe = QTextCursor(&Back);
  Probe.setPosition(1);
  const QTextImageFormat Stored = Probe.charFormat().toImageFormat();
  EXPECT_DOUBLE_EQ(Stored.width(), 100);
  // Resizing changes the format's width and height but must not encode the image again, so the
  // bytes still equal those of the 40 by 20 original.
  EXPECT_EQ(PictureData(Back, Stored).Bytes, testing::EncodedImage(40, 20, "PNG"));

  // A bare caret next to the picture is not a selection: both calls must refuse and return false.
  S.Editor->SetTextCursor(QTextCursor(S.Editor->Document()));
  EXPECT_FALSE(Item->ResizeSelectedPicture(2));
  EXPECT_FALSE(S.Editor->CyclePicturePlacement());
}

TEST(DocEditorTest, TableColumnsResizeByDraggingTheirEdges) {
  TShownPane S("x");
  QTextTableFormat F;
  F.setCellPadding(4);
  F.setCellSpacing(0);
  F.setBorder(1);
  F.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 100)});
  QTextCursor C = S.Editor->TextCursor();
  C.movePosition(QTextCursor::End);
  QTextTable* Table = C.insertTable(2, 2, F);
  QApplication::processEvents();
  TDocTextItem* Item = S.Editor->TextItem();
  // There is one edge for each column, its right side. Edges[0] is the line between the two
  // columns.
  const QList<double> Edges = Item->TableColumnEdges(Table);
  ASSERT_EQ(Edges.size(), 2);
  const QTextBlock Cell = Table->cellAt(0, 0).firstCursorPosition().block();
  // The middle of the first cell's line gives a height that surely lies within the table.
  const double Y = S.Editor->Document()->documentLayout()->blockBoundingRect(Cell).center().y();
  // The edges are in item coordinates, while mouse events need viewport pixels. mapFromScene
  // rounds to whole pixels, one reason for the tolerance of 2 below.
  const auto ToView = [&](double X) { return S.Editor->mapFromScene(Item->mapToScene(QPointF(X, Y))); };
  QTest::mousePress(S.Editor->viewport(), Qt::LeftButton, {}, ToView(Edges[0]));
  QTest::mouseMove(S.Editor->viewport(), ToView(Edges[0] + 50));
  QTest::mouseRelease(S.Editor->viewport(), Qt::LeftButton, {}, ToView(Edges[0] + 50));
  const auto Widths = Table->format().columnWidthConstraints();
  ASSERT_EQ(Widths.size(), 2);
  // The drag by 50 goes to the left column alone, 100 to 150. The right one keeps its 100, so the
  // table grows wider.
  EXPECT_NEAR(Widths[0].rawValue(), 150, 2);
  EXPECT_NEAR(Widths[1].rawValue(), 100, 2);
  // Six blocks give five line breaks: the "x", four empty cells and the block behind the table.
  EXPECT_EQ(S.Editor->Document()->toPlainText(), "x\n\n\n\n\n") << "a drag on an edge selects and moves no text";
}

TEST(DocEditorTest, DroppedFilesAreInserted) {
  TShownPane S("[]");
  kv::test::TempDir Dir;
  const QString Png = QString::fromStdString(Dir / "drop.png");
  const QString Rtf = QString::fromStdString(Dir / "drop.rtf");
  for (const auto& [Name, Bytes] : {std::pair{Png, testing::EncodedImage(8, 8, "PNG")},
                                    std::pair{Rtf, QByteArray("{\\rtf1 {\\b dropped}}")}}) {
    // The file object ends with each round of the loop, which closes it and writes its bytes
    // before the drop reads them.
    QFile F(Name);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
  }
  QMimeData Mime;
  // The RTF comes first although the picture was written first; the files must be inserted in the
  // order of this list.
  Mime.setUrls({QUrl::fromLocalFile(Rtf), QUrl::fromLocalFile(Png)});
  // A point level with the caret but one item width further right lies beyond the end of the line,
  // so the drop goes behind "[]" although the caret is at the start.
  const QPointF At = S.Editor->mapFromScene(S.Editor->TextItem()->mapToScene(
      S.Editor->TextItem()->CaretRect().center() + QPointF(S.Editor->TextItem()->boundingRect().width(), 0)));
  // The events are sent straight to the viewport. As in a real drag, the enter event has to be
  // accepted before the drop is made.
  QDragEnterEvent Enter(At.toPoint(), Qt::CopyAction, &Mime, Qt::LeftButton, {});
  QApplication::sendEvent(S.Editor->viewport(), &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(At, Qt::CopyAction, &Mime, Qt::LeftButton, {});
  QApplication::sendEvent(S.Editor->viewport(), &Drop);
  const QString Text = S.Editor->Document()->toPlainText();
  EXPECT_EQ(Text, QString("[]dropped") + QChar(QChar::ObjectReplacementCharacter)) << Text.toStdString();
  EXPECT_EQ(S.FormatOf("dropped").fontWeight(), QFont::Bold);
}

TEST(DocEditorTest, LinksShowHotAndOpenWithCtrlClick) {
  TestApp();
  // TShownPane is not used here, because its text is inserted as an edit. The checks at the end
  // want a document with no undo steps and no modified flag.
  TDocEditorPane Pane;
  Pane.resize(600, 400);
  TDocEditor& E = *Pane.Editor();
  E.LoadFromBytes(R"({\rtf1 go {\field{\*\fldinst{HYPERLINK "https://example.org/"}}{\fldrslt{\ul\cf1 there}}} now})");
  Pane.show();
  QApplication::processEvents();
  EXPECT_FALSE(E.Document()->isModified());
  QString Opened;
  // Records the address, so that the test opens no browser.
  E.SetLinkOpener([&](const QString& Href) { Opened = Href; });
  TDocTextItem* Item = E.TextItem();
  const QTextCursor Link = E.Document()->find("there");
  QTextCursor Inside(E.Document());
  // Two characters into "there", so that the centre of the caret lies well within the link.
  Inside.setPosition(Link.selectionStart() + 2);
  E.SetTextCursor(Inside);
  const QPointF InItem = Item->CaretRect().center();
  EXPECT_EQ(Item->AnchorAt(InItem), "https://example.org/");
  const QPoint InView = E.mapFromScene(Item->mapToScene(InItem));
  QTest::mouseClick(E.viewport(), Qt::LeftButton, {}, InView);
  EXPECT_TRUE(Opened.isEmpty()) << "a plain click edits";
  QTest::mouseClick(E.viewport(), Qt::LeftButton, Qt::ControlModifier, InView);
  EXPECT_EQ(Opened, "https://example.org/");
  // Links show blue and underlined, red while hot, through the layout only.
  const auto Shown = [&] {
    // These are the ranges laid over the text by its layout, apart from the stored formats. The
    // paragraph has one link, so any other number of ranges returns an invalid colour and fails
    // the comparison.
    const auto Formats = Link.block().layout()->formats();
    return Formats.size() == 1 ? Formats[0].format.foreground().color() : QColor();
  };
  EXPECT_EQ(Shown(), QColor(Qt::red)) << "the clicks left the mouse over the link";
  Item->SetHotLink(QString());
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  Item->SetHotLink("https://example.org/");
  EXPECT_EQ(Shown(), QColor(Qt::red));
  Item->SetHotLink(QString());
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  // The red must stay out of the stored text format, where it would be saved with the document.
  EXPECT_FALSE(CharFormatAt(*E.Document(), "there").hasProperty(QTextFormat::ForegroundBrush) &&
               CharFormatAt(*E.Document(), "there").foreground().color() == QColor(Qt::red));
  EXPECT_EQ(E.Document()->availableUndoSteps(), 0);
  EXPECT_FALSE(E.Document()->isModified());
}

TEST(DocEditorTest, PdfAndPreviewUseThePageSetup) {
  TShownPane S;
  QTextCursor C(S.Editor->Document());
  C.movePosition(QTextCursor::End);
  QTextBlockFormat Break;
  // The forced break gives exactly two pages, however little text there is.
  Break.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  C.insertBlock(Break);
  C.insertText("second page");
  kv::test::TempDir Dir;
  const QString Pdf = QString::fromStdString(Dir / "out.pdf");
  ASSERT_TRUE(S.Editor->ExportPdf(Pdf));
  QFile File(Pdf);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Bytes = File.readAll();
  EXPECT_TRUE(Bytes.startsWith("%PDF"));
  // The name is counted with the character that ends it, so that the "/Type /Pages" node of the
  // page tree is not taken for a page.
  EXPECT_EQ(Bytes.count("/Type /Page\n") + Bytes.count("/Type /Page\r") + Bytes.count("/Type /Page>") +
                Bytes.count("/Type /Page "),
            2);
  // A4 is 595 x 842 points.
  EXPECT_TRUE(Bytes.contains("/MediaBox [0 0 595") || Bytes.contains("/MediaBox [0 0 595.")) << Bytes.left(2000).toStdString();
  bool Previewed = false;
  OnNextModal([&](QWidget* D) {
    // The cast gives null for any other dialog. The dialog is rejected either way, so that
    // PrintPreview can return.
    Previewed = qobject_cast<QPrintPreviewDialog*>(D) != nullptr;
    static_cast<QDialog*>(D)->reject();
  });
  S.Editor->PrintPreview();
  EXPECT_TRUE(Previewed);
}

}  // namespace
}  // namespace kv::ui::wp
