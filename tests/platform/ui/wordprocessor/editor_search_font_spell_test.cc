// The editor's find dialog (find forward and back with wrapping, whole
// words, case, replace and replace all in one undo step), its font dialog
// (only what the user changed is applied), and spell checking with the
// system's Hunspell dictionary: misspelt words are marked with a wave
// on screen, never in the document, and the pop-up menu offers suggestions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocFindDlg.h"
#include "platform/ui/wordprocessor/editor/DocFontDlg.h"
#include "platform/ui/wordprocessor/editor/DocSpellMarks.h"
#include "platform/ui/wordprocessor/editor/DocTextItem.h"
#include "platform/ui/wordprocessor/spell/SpellChecker.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::ui::wp {
namespace {

struct TEditor {
  QApplication& App = kv::testing::TestApp();  // before any widget
  TDocEditor Editor;
  TScriptedDialogService Dialogs;
  explicit TEditor(const QString& Text) {
    Editor.resize(700, 500);
    Editor.SetDialogService(&Dialogs);
    Editor.LoadFromBytes(Text.toUtf8());
    Editor.show();
  }
  QString Selected() const { return Editor.TextCursor().selectedText(); }
  int At() const { return Editor.TextCursor().selectionStart(); }
  void MoveTo(int Pos) {
    QTextCursor C(Editor.Document());
    C.setPosition(Pos);
    Editor.SetTextCursor(C);
  }
};

TEST(DocEditorFind, FindsForwardBackWrappingAndReplaces) {
  TEditor E("Cat cat catalogue. CAT\ncat");
  TDocFindDlg Find(&E.Editor);
  EXPECT_EQ(Find.windowTitle(), "Find");
  QTest::keyClicks(Find.FindEdit(), "cat");
  struct TStep {
    bool MatchCase, WholeWords, Backward;
    int Start;                 // caret before
    int Found;                 // selection start after, -1: none
  };
  const std::vector<TStep> Steps = {
      {false, false, false, 0, 0},    // "Cat": case ignored
      {true, false, false, 0, 4},     // "cat"
      {true, false, false, 5, 8},     // "catalogue" holds it
      {true, true, false, 5, 23},     // whole words: next line's "cat"
      {true, true, false, 24, 4},     // wraps round to the start
      {false, true, true, 22, 19},    // back: "CAT"
      {true, true, true, 3, 23},      // back past the start wraps to the end
  };
  for (size_t I = 0; I < Steps.size(); ++I) {
    SCOPED_TRACE(I);
    const TStep& S = Steps[I];
    Find.MatchCaseBox()->setChecked(S.MatchCase);
    Find.WholeWordsBox()->setChecked(S.WholeWords);
    Find.BackwardButton()->setChecked(S.Backward);
    E.MoveTo(S.Start);
    EXPECT_TRUE(Find.FindNext());
    EXPECT_EQ(E.At(), S.Found);
    EXPECT_EQ(E.Selected().compare("cat", Qt::CaseInsensitive), 0);
  }
  // Nothing found: said through the dialog service.
  Find.FindEdit()->setText("dog");
  E.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_FALSE(Find.FindNext());
  EXPECT_EQ(E.Dialogs.Shown().back().Text, "Cannot find \"dog\".");

  // Replace changes the found text and moves to the next.
  Find.FindEdit()->setText("cat");
  Find.ReplaceEdit()->setText("dog");
  Find.MatchCaseBox()->setChecked(true);
  Find.WholeWordsBox()->setChecked(true);
  for (QRadioButton* B : Find.findChildren<QRadioButton*>())
    if (B->text() == "Down") B->setChecked(true);
  ASSERT_FALSE(Find.BackwardButton()->isChecked());
  E.MoveTo(0);
  ASSERT_TRUE(Find.FindNext());
  EXPECT_TRUE(Find.Replace());
  EXPECT_EQ(E.Editor.Document()->toPlainText(), "Cat dog catalogue. CAT\ncat");
  EXPECT_EQ(E.At(), 23);
  // Replace all, case ignored: one undo step takes it all back.
  Find.MatchCaseBox()->setChecked(false);
  E.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_EQ(Find.ReplaceAll(), 3);
  EXPECT_EQ(E.Editor.Document()->toPlainText(), "dog dog catalogue. dog\ndog");
  EXPECT_EQ(E.Dialogs.Shown().back().Text, "3 occurrence(s) replaced.");
  E.Editor.Document()->undo();
  EXPECT_EQ(E.Editor.Document()->toPlainText(), "Cat dog catalogue. CAT\ncat");
  // A replacement holding the text sought does not run away.
  Find.WholeWordsBox()->setChecked(false);
  Find.ReplaceEdit()->setText("cats");
  E.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_EQ(Find.ReplaceAll(), 4);
  EXPECT_EQ(E.Editor.Document()->toPlainText(), "cats dog catsalogue. cats\ncats");
}

TEST(DocEditorFont, AppliesOnlyWhatWasChanged) {
  TEditor E("plain words here");
  // Two fonts in the selection: only the change made in the dialog lands.
  QTextCursor C(E.Editor.Document());
  C.setPosition(0);
  C.setPosition(5, QTextCursor::KeepAnchor);
  QTextCharFormat Big;
  Big.setFontPointSize(20);
  C.mergeCharFormat(Big);
  C.setPosition(0);
  C.setPosition(11, QTextCursor::KeepAnchor);
  E.Editor.SetTextCursor(C);
  kv::testing::OnNextModal([](QWidget* D) {
    D->findChild<QCheckBox*>("Bold")->setChecked(true);
    auto* Colour = D->findChild<QComboBox*>("Colour");
    Colour->setCurrentIndex(Colour->findText("Red"));
    static_cast<QDialog*>(D)->accept();
  });
  ASSERT_TRUE(E.Editor.ExecuteFontDialog());
  for (int Pos : {2, 8}) {
    QTextCursor P(E.Editor.Document());
    P.setPosition(Pos + 1);
    EXPECT_EQ(P.charFormat().fontWeight(), QFont::Bold) << Pos;
    EXPECT_EQ(P.charFormat().foreground().color(), QColor(255, 0, 0)) << Pos;
  }
  QTextCursor First(E.Editor.Document()), Second(E.Editor.Document());
  First.setPosition(3);
  Second.setPosition(8);
  EXPECT_EQ(First.charFormat().fontPointSize(), 20) << "the sizes were left alone";
  EXPECT_NE(Second.charFormat().fontPointSize(), 20);
  // The dialog shows the format it was given; Cancel applies nothing.
  TDocFontDlg Dlg;
  QTextCharFormat Shown;
  Shown.setFontPointSize(14);
  Shown.setFontItalic(true);
  Dlg.LoadFrom(Shown);
  EXPECT_EQ(Dlg.findChild<QDoubleSpinBox*>("Size")->value(), 14);
  EXPECT_TRUE(Dlg.findChild<QCheckBox*>("Italic")->isChecked());
  EXPECT_FALSE(Dlg.Format().hasProperty(QTextFormat::FontPointSize)) << "nothing changed, nothing applied";
  Dlg.findChild<QDoubleSpinBox*>("Size")->setValue(9);
  EXPECT_EQ(Dlg.Format().fontPointSize(), 9);
  const QString Before = E.Editor.Document()->toHtml();
  kv::testing::OnNextModal([](QWidget* D) { static_cast<QDialog*>(D)->reject(); });
  EXPECT_FALSE(E.Editor.ExecuteFontDialog());
  EXPECT_EQ(E.Editor.Document()->toHtml(), Before);
}

TEST(SpellChecker, AnswersFromTheInstalledDictionary) {
  auto S = TSpellChecker::Open("en_US");
  ASSERT_NE(S, nullptr) << "Debian's hunspell-en-us is installed by scripts/deps.sh";
  EXPECT_EQ(S->Language(), "en_US");
  for (const char* Right : {"house", "Houses", "don't", "colour2", "R2D2", ""})
    EXPECT_TRUE(S->IsCorrect(Right)) << Right;
  for (const char* Wrong : {"hosue", "teh", "xqzzyv"}) EXPECT_FALSE(S->IsCorrect(Wrong)) << Wrong;
  EXPECT_TRUE(S->Suggestions("hosue").contains("house"));
  S->AddWord("Kelvorin");
  EXPECT_TRUE(S->IsCorrect("Kelvorin"));
  EXPECT_TRUE(S->IsCorrect(QString(200, 'x'))) << "too long to check";
  // Languages without a dictionary, and names that are no language.
  kv::test::TempDir Empty;
  EXPECT_EQ(TSpellChecker::Open("en_US", {QString::fromStdString(Empty.Path())}), nullptr);
  EXPECT_EQ(TSpellChecker::Open("../hunspell/en_US"), nullptr);
  EXPECT_EQ(TSpellChecker::Open(""), nullptr);
  EXPECT_EQ(TSpellChecker::OpenDefault({QString::fromStdString(Empty.Path())}), nullptr);
  EXPECT_TRUE(TSpellChecker::Languages().contains("en_US"));
}

// The words of the first block marked as misspelt.
QStringList Marked(TDocEditor& Editor) {
  const QTextBlock Block = Editor.Document()->begin();
  QStringList Out;
  for (const auto& [Start, Length] : Editor.TextItem()->SpellMarks().Misspelt(Block)) Out << Block.text().mid(Start, Length);
  return Out;
}

// Pure red pixels the view shows in Area (viewport coordinates).
int RedPixels(TDocEditor& Editor, QRect Area) {
  const QImage Shot = Editor.viewport()->grab(Area).toImage();
  int Red = 0;
  for (int Y = 0; Y < Shot.height(); ++Y)
    for (int X = 0; X < Shot.width(); ++X) {
      const QColor C = Shot.pixelColor(X, Y);
      Red += C.red() > 200 && C.green() < 80 && C.blue() < 80;
    }
  return Red;
}

TEST(DocEditorSpelling, MarksMisspeltWordsOnScreenOnly) {
  std::shared_ptr<TSpellChecker> Checker = TSpellChecker::Open("en_US");
  ASSERT_NE(Checker, nullptr);
  TEditor E("Ths house is blue, 42 tiems.");
  const QByteArray Saved = E.Editor.SaveToRtf();
  // The area under "Ths", where the wave is drawn (the caret stays away).
  E.MoveTo(12);
  QApplication::processEvents();
  const QTextLine Line = E.Editor.Document()->begin().layout()->lineAt(0);
  auto ViewPos = [&](int Pos, qreal Dy) {
    const QPointF Scene = E.Editor.TextItem()->mapToScene(E.Editor.Document()->begin().layout()->position() +
                                                          QPointF(Line.cursorToX(Pos), Line.y() + Dy));
    return E.Editor.mapFromScene(Scene);
  };
  const QRect UnderThs(ViewPos(0, Line.ascent()), ViewPos(3, Line.height() + 3));
  EXPECT_EQ(RedPixels(E.Editor, UnderThs), 0);
  E.Editor.SetSpellChecker(Checker);
  EXPECT_EQ(Marked(E.Editor), QStringList({"Ths", "tiems"}));
  EXPECT_GT(RedPixels(E.Editor, UnderThs), 3) << "a red wave under the word";
  EXPECT_FALSE(E.Editor.Document()->isModified()) << "marks are no edit";
  EXPECT_EQ(E.Editor.SaveToRtf(), Saved) << "marks are never stored";
  // Typing a wrong word marks it; taking a suggestion from the menu mends it.
  E.MoveTo(E.Editor.Document()->begin().length() - 1);
  E.Editor.setFocus();
  QTest::keyClicks(E.Editor.viewport(), " wrnog");
  EXPECT_EQ(Marked(E.Editor), QStringList({"Ths", "tiems", "wrnog"}));
  const QTextLine Typed = E.Editor.Document()->begin().layout()->lineAt(0);
  const qreal X = Typed.cursorToX(E.Editor.Document()->begin().text().indexOf("wrnog") + 2);
  const QPointF Scene = E.Editor.TextItem()->mapToScene(
      E.Editor.Document()->begin().layout()->position() + QPointF(X, Typed.y() + Typed.height() / 2));
  std::unique_ptr<QMenu> Menu(E.Editor.MenuAt(E.Editor.mapFromScene(Scene)));
  QAction* Suggestion = nullptr;
  for (QAction* A : Menu->actions())
    if (A->text() == "wrong") Suggestion = A;
  ASSERT_NE(Suggestion, nullptr);
  EXPECT_EQ(Menu->actions().back()->text(), "Change Layout") << "the pop-up menu's items follow";
  Suggestion->trigger();
  EXPECT_TRUE(E.Editor.Document()->toPlainText().endsWith("tiems. wrong"));
  EXPECT_EQ(Marked(E.Editor), QStringList({"Ths", "tiems"}));
  // Without a checker nothing is marked.
  E.Editor.SetSpellChecker(nullptr);
  EXPECT_TRUE(Marked(E.Editor).isEmpty());
  EXPECT_EQ(RedPixels(E.Editor, UnderThs), 0);
}

}  // namespace
}  // namespace kv::ui::wp
