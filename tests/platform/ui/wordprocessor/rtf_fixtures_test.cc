// RTF written by another word processor (fixtures made once by
// tools/make_wordprocessor_fixtures.sh) reads into the expected text and formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"

namespace kv::ui::wp {
namespace {

using testing::BlockOf;
using testing::CharFormatAt;

// One centimetre in pixels at 96 to the inch, about 37.8. Lengths in the cases are given in
// centimetres and compared in document pixels.
constexpr double kCm = 96 / 2.54;

TEST(RtfFixturesTest, ForeignDocumentsReadAsWritten) {
  testing::GuiApp();
  // File is read into a fresh document, Text is its expected plain text with a line break between
  // blocks and table cells, and Check looks at the formats. An ASSERT inside Check ends only that
  // check.
  struct Case {
    const char* File;
    QString Text;
    std::function<void(QTextDocument&)> Check;
  };
  const Case Cases[] = {
      {"lo_formats.rtf", "plain bold italic under strike big serif red marked xup ydown",
       [](QTextDocument& D) {
         EXPECT_EQ(CharFormatAt(D, "bold").fontWeight(), QFont::Bold);
         EXPECT_TRUE(CharFormatAt(D, "italic").fontItalic());
         EXPECT_TRUE(CharFormatAt(D, "under").fontUnderline());
         EXPECT_TRUE(CharFormatAt(D, "strike").fontStrikeOut());
         EXPECT_EQ(CharFormatAt(D, "big").fontPointSize(), 20);
         // value(0) gives an empty string when no font family is set, so a missing family fails
         // the comparison and does not index into an empty list.
         EXPECT_EQ(CharFormatAt(D, "serif").fontFamilies().toStringList().value(0), "DejaVu Serif");
         EXPECT_EQ(CharFormatAt(D, "red").foreground().color(), QColor(255, 0, 0));
         EXPECT_EQ(CharFormatAt(D, "marked").background().color(), QColor(255, 255, 0));
         // The words are found inside "xup" and "ydown": the letter in front stays on the base
         // line and only the rest is raised or lowered.
         EXPECT_EQ(CharFormatAt(D, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
         EXPECT_EQ(CharFormatAt(D, "down").verticalAlignment(), QTextCharFormat::AlignSubScript);
         EXPECT_FALSE(CharFormatAt(D, "plain").fontItalic());
       }},
      {"lo_paragraphs.rtf", "centred\nright\njustified\nindented",
       [](QTextDocument& D) {
         // The mask leaves the horizontal part, as the vertical bits share the same value.
         const auto Align = [&](const char* W) { return BlockOf(D, W).blockFormat().alignment() & Qt::AlignHorizontal_Mask; };
         EXPECT_EQ(Align("centred"), Qt::AlignHCenter);
         EXPECT_EQ(Align("right"), Qt::AlignRight);
         EXPECT_EQ(Align("justified"), Qt::AlignJustify);
         const QTextBlockFormat F = BlockOf(D, "indented").blockFormat();
         EXPECT_NEAR(F.leftMargin(), 2 * kCm, 1);
         EXPECT_NEAR(F.textIndent(), -kCm, 1);
         EXPECT_NEAR(F.topMargin(), 16, 1);
         EXPECT_NEAR(F.bottomMargin(), 8, 1);
       }},
      {"lo_lists.rtf", "disc one\ndisc two\nnumber one\nnumber two\nletter one\nroman one",
       [](QTextDocument& D) {
         const auto List = [&](const char* W) { return BlockOf(D, W).textList(); };
         // textList is null for a paragraph outside any list, so the pointers are checked before
         // they are used.
         ASSERT_TRUE(List("disc one") && List("number two") && List("letter one") && List("roman one"));
         // Both items must belong to one list object. Separate lists would look alike but start
         // their numbering again, which the "2." below checks for the numbers.
         EXPECT_EQ(List("disc one"), List("disc two"));
         EXPECT_EQ(List("disc one")->format().style(), QTextListFormat::ListDisc);
         EXPECT_EQ(List("number one")->format().style(), QTextListFormat::ListDecimal);
         EXPECT_EQ(List("number two")->itemText(BlockOf(D, "number two")), "2.");
         EXPECT_EQ(List("letter one")->format().style(), QTextListFormat::ListLowerAlpha);
         EXPECT_EQ(List("roman one")->format().style(), QTextListFormat::ListUpperRoman);
       }},
      {"lo_tables.rtf", "\na1\nb1\na2\nb2 first\nb2 second\nafter",  // a table follows a block in Qt
       [](QTextDocument& D) {
         QTextTable* T = QTextCursor(D.find("b1")).currentTable();
         ASSERT_TRUE(T);
         EXPECT_EQ(T->rows(), 2);
         EXPECT_EQ(T->columns(), 2);
         // "b2 second" is a second paragraph in the same cell; it must open neither a new cell nor
         // a new table.
         EXPECT_EQ(QTextCursor(D.find("b2 second")).currentTable(), T);
         EXPECT_EQ(T->cellAt(QTextCursor(D.find("b2 second")).position()).column(), 1);
         // The text behind the table has to lie outside it again, so the end of the last row was
         // recognised.
         EXPECT_FALSE(QTextCursor(D.find("after")).currentTable());
         EXPECT_GT(T->format().border(), 0);
         const auto W = T->format().columnWidthConstraints();
         ASSERT_EQ(W.size(), 2);
         // Only the order of the widths is checked here; exact widths are compared in
         // lo_merged.rtf.
         EXPECT_GT(W[1].rawValue(), W[0].rawValue());
       }},
      {"lo_links.rtf", "see the site now",
       [](QTextDocument& D) {
         EXPECT_EQ(CharFormatAt(D, "site").anchorHref(), "https://example.org/page");
         EXPECT_FALSE(CharFormatAt(D, "now").isAnchor());
       }},
      {"lo_pictures.rtf", QString("png ") + QChar(QChar::ObjectReplacementCharacter),
       [](QTextDocument& D) {
         QTextCursor C(&D);
         // "png " takes positions 0 to 3 and the picture position 4. The cursor stands behind it
         // at 5, since charFormat describes the character before.
         C.setPosition(5);
         ASSERT_TRUE(C.charFormat().isImageFormat());
         const QTextImageFormat F = C.charFormat().toImageFormat();
         // The size on the page is separate from the size of the image: 4 by 2 pixels are shown at
         // 40 by 20.
         EXPECT_NEAR(F.width(), 40, 0.5);
         EXPECT_NEAR(F.height(), 20, 0.5);
         const TPictureData P = PictureData(D, F);
         EXPECT_EQ(P.Kind, "pngblip");
         const QImage Image = QImage::fromData(P.Bytes);
         ASSERT_EQ(Image.size(), QSize(4, 2));
         // Two opposite corners with different colours show that the picture arrives whole and not
         // turned or mirrored.
         EXPECT_EQ(Image.pixelColor(0, 0), QColor(255, 0, 0));
         EXPECT_EQ(Image.pixelColor(3, 1), QColor(0, 0, 255));
       }},
      // a1 over two columns, a3 over two rows; columns of 2, 4 and 3 cm.
      {"lo_merged.rtf", "\na1\nc1\na2\nb2\nc2\na3\nb3\nc3\nb4\nc4\nafter",
       [](QTextDocument& D) {
         QTextTable* T = QTextCursor(D.find("c1")).currentTable();
         ASSERT_TRUE(T);
         ASSERT_EQ(T->rows(), 4);
         ASSERT_EQ(T->columns(), 3);
         // Takes the start of the match, because the position of a cursor returned by find is its
         // end.
         const auto CellOf = [&](const char* W) { return T->cellAt(D.find(W).selectionStart()); };
         // Row and column of the cell, then the rows and columns it spans. "c1" is the second cell
         // of its row but sits in column 2, as "a1" covers 0 and 1; "b4" starts at column 1, as
         // "a3" reaches down into its row.
         const struct { const char* Word; int Row, Col, Rows, Cols; } Cells[] = {
             {"a1", 0, 0, 1, 2}, {"c1", 0, 2, 1, 1}, {"b2", 1, 1, 1, 1}, {"c2", 1, 2, 1, 1},
             {"a3", 2, 0, 2, 1}, {"b4", 3, 1, 1, 1}, {"c4", 3, 2, 1, 1}};
         for (const auto& C : Cells) {
           SCOPED_TRACE(C.Word);
           const QTextTableCell Cell = CellOf(C.Word);
           EXPECT_EQ(Cell.row(), C.Row);
           EXPECT_EQ(Cell.column(), C.Col);
           EXPECT_EQ(Cell.rowSpan(), C.Rows);
           EXPECT_EQ(Cell.columnSpan(), C.Cols);
         }
         const auto W = T->format().columnWidthConstraints();
         ASSERT_EQ(W.size(), 3);
         EXPECT_NEAR(W[0].rawValue(), 2 * kCm, 1);
         EXPECT_NEAR(W[1].rawValue(), 4 * kCm, 1);
         EXPECT_NEAR(W[2].rawValue(), 3 * kCm, 1);
       }},
      // A bottom border only; a thick red box; yellow shading in a thin box; no borders.
      {"lo_cells.rtf", "\nunder\nboxed\nshaded\nbare\nafter",
       [](QTextDocument& D) {
         QTextTable* T = QTextCursor(D.find("under")).currentTable();
         ASSERT_TRUE(T);
         const auto Dump = [&](const char* W) {
           return testing::DumpCellFormat(*T, T->cellAt(D.find(W).selectionStart())).toStdString();
         };
         // The four borders come in a fixed order with the bottom one third, each as its width
         // followed by style and colour if it has any. A background is added at the end, as for
         // "shaded".
         EXPECT_EQ(Dump("under"), " b0.0 b0.0 b0.7/3/#000000 b0.0");
         EXPECT_EQ(Dump("boxed"), " b3.0/3/#ff0000 b3.0/3/#ff0000 b3.0/3/#ff0000 b3.0/3/#ff0000");
         EXPECT_EQ(Dump("shaded"), " b0.7/3/#000000 b0.7/3/#000000 b0.7/3/#000000 b0.7/3/#000000 bg#ffff00");
         EXPECT_EQ(Dump("bare"), " b0.0 b0.0 b0.0 b0.0");
       }},
      // "a)", numbers from 5, en-dash bullets, "(I)".
      {"lo_labels.rtf", "letter one\nletter two\nfive\nsix\ndash one\ndash two\nroman one",
       [](QTextDocument& D) {
         const struct { const char* Word; const char* Label; } Labels[] = {
             {"letter one", "a)"}, {"letter two", "b)"}, {"five", "5."}, {"six", "6."},
             {"dash one", "\u2013"}, {"dash two", "\u2013"}, {"roman one", "(I)"}};
         for (const auto& L : Labels) {
           const QTextBlock B = BlockOf(D, L.Word);
           ASSERT_TRUE(B.textList()) << L.Word;
           // Qt's list styles have no en-dash bullet, so the label comes from ListItemLabel and
           // not from the style of the list.
           EXPECT_EQ(ListItemLabel(*B.textList(), B), QString::fromUtf8(L.Label)) << L.Word;
         }
       }},
      // Dots to 5 cm, then a right tab at 10 cm (its hyphens become a thick
      // line in the writing program) and a plain one at 12 cm; the program
      // names the stops twice.
      {"lo_tabs.rtf", "name\tdots\tdashes\tplain",
       [](QTextDocument& D) {
         const QTextBlockFormat F = BlockOf(D, "name").blockFormat();
         // The program writes each stop twice, but three remain: a repeated stop must not be added
         // again.
         ASSERT_EQ(F.tabPositions().size(), 3);
         EXPECT_NEAR(F.tabPositions()[0].position, 5 * kCm, 1);
         const QVariantMap Leaders = F.property(kTabLeadersProperty).toMap();
         const auto LeaderOf = [&](int I) {
           // Leaders are kept apart from the tab stops, in a map keyed by the position in twips as
           // text; 5 cm is about 2835. A stop without a leader has no entry and reads as an empty
           // string, like the third one.
           return Leaders.value(QString::number(PixelsToTwips(F.tabPositions()[I].position))).toString();
         };
         EXPECT_EQ(LeaderOf(0), ".");
         EXPECT_EQ(LeaderOf(1), "t");
         EXPECT_EQ(LeaderOf(2), "");
       }},
      // The header and footer are kept beside the body; a soft hyphen is kept.
      {"lo_headers.rtf", QString("body with a soft") + QChar(0xAD) + "hyphen",
       [](QTextDocument& D) {
         // The header comes before the footer, and the object name tells which is which. Neither
         // text may turn up in the body, which the comparison of the plain text covers.
         const QList<QTextDocument*> Texts = PageTexts(D);
         ASSERT_EQ(Texts.size(), 2);
         EXPECT_EQ(Texts[0]->objectName(), "header");
         EXPECT_EQ(Texts[0]->toPlainText(), "Header bold text");
         EXPECT_EQ(CharFormatAt(*Texts[0], "bold").fontWeight(), QFont::Bold);
         EXPECT_EQ(Texts[1]->objectName(), "footer");
         EXPECT_EQ(Texts[1]->toPlainText(), "Footer text");
       }},
      {"lo_unicode.rtf",
       QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xd0\x96 \xe4\xb8\xad \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x94 dash\n"
                         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"),
       [](QTextDocument&) {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    QFile File(QString(KV_TEST_DATA) + "/" + C.File);
    // Unlike the ASSERTs in the checks, this one ends the whole test, so a fixture that can't be
    // opened also stops the cases after it.
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Rtf = File.readAll();
    QTextDocument Doc;
    // The view is given its length, so the reader does not depend on a terminating zero. It points
    // into Rtf, which lives until the end of the round.
    ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Doc);
    // A difference in the text does not stop the case; the format checks still run and show what
    // else went wrong.
    EXPECT_EQ(Doc.toPlainText(), C.Text);
    C.Check(Doc);
    // The search's converter finds the same words.
    const QString Plain = RtfToPlainText(std::string_view(Rtf.constData(), Rtf.size()));
    // The picture character and the soft hyphen are taken out of the expected text first, so
    // "soft" and "hyphen" are looked for as the one word "softhyphen". Splitting at white space
    // leaves open how the converter separates tabs, cells and paragraphs.
    for (const QString& Word : QString(C.Text).remove(QChar(QChar::ObjectReplacementCharacter)).remove(QChar(0xAD)).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
      EXPECT_TRUE(Plain.contains(Word)) << Word.toStdString();
  }
}

}  // namespace
}  // namespace kv::ui::wp
