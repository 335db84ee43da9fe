// Documents that use every feature the RTF codec carries, built through
// QTextCursor as the editor builds them.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <vector>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"

namespace kv::ui::wp::testing {

// Supplies a table of named documents, each with a function that fills a document the caller
// passes in. Nothing is built until such a function is called, so one entry can fill several
// documents. The helpers prepare what the builders insert: encoded test pictures, character
// formats and a bordered table format. Most builders drive a single text cursor from top to
// bottom, so the order of their calls is the order of the content, and each insertion starts from
// the format the previous one left behind unless it gives its own.
inline QByteArray EncodedImage(int W, int H, const char* Format, QColor Fill = Qt::red) {
  QImage Image(W, H, QImage::Format_RGB32);
  Image.fill(Fill);
  // Only the top left quarter turns blue, 10 by 5 pixels of a 20 by 10 picture, so a flipped
  // picture would look different. The painter is a temporary that ends with this statement, before
  // the image is saved.
  QPainter(&Image).fillRect(0, 0, W / 2, H / 2, Qt::blue);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, Format);
  return Bytes;
}

// Starts from an empty format, so the run carries only the properties that Set touches. Bold given
// to one run cannot leak into the next.
inline QTextCharFormat Run(std::function<void(QTextCharFormat&)> Set) {
  QTextCharFormat F;
  Set(F);
  return F;
}

// A table format with a solid collapsed border of 1 and fixed column widths.
inline QTextTableFormat SolidTable(double Padding, std::initializer_list<double> Widths) {
  QTextTableFormat T;
  T.setBorder(1);
  T.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  T.setBorderCollapse(true);
  T.setCellPadding(Padding);
  T.setCellSpacing(0);
  // Needs one width for each column of the table the format is used for, as {100, 150, 60} for
  // three columns.
  QList<QTextLength> Lengths;
  for (const double W : Widths) Lengths.append(QTextLength(QTextLength::FixedLength, W));
  T.setColumnWidthConstraints(Lengths);
  return T;
}

// The builder adds to the document it is given and does not clear it, so pass a new one.
struct TSampleDoc {
  const char* Name;
  std::function<void(QTextDocument&)> Build;
};

inline std::vector<TSampleDoc> SampleDocs() {
  return {
      {"empty", [](QTextDocument&) {}},
      {"character formats",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("plain ");
         C.insertText("bold", Run([](auto& F) { F.setFontWeight(QFont::Bold); }));
         C.insertText(" italic", Run([](auto& F) { F.setFontItalic(true); }));
         C.insertText(" under", Run([](auto& F) { F.setFontUnderline(true); }));
         C.insertText(" strike", Run([](auto& F) { F.setFontStrikeOut(true); }));
         C.insertText(" big", Run([](auto& F) { F.setFontPointSize(17); }));
         C.insertText(" serif", Run([](auto& F) { F.setFontFamilies({"DejaVu Serif"}); }));
         C.insertText(" red", Run([](auto& F) { F.setForeground(QColor(255, 0, 0)); }));
         C.insertText(" marked", Run([](auto& F) { F.setBackground(QColor(255, 255, 0)); }));
         C.insertText(" up", Run([](auto& F) { F.setVerticalAlignment(QTextCharFormat::AlignSuperScript); }));
         C.insertText(" down", Run([](auto& F) { F.setVerticalAlignment(QTextCharFormat::AlignSubScript); }));
         C.insertText(" caps", Run([](auto& F) { F.setFontCapitalization(QFont::SmallCaps); }));
         C.insertText(" all", Run([](auto& F) {
                        F.setFontWeight(QFont::Bold), F.setFontItalic(true), F.setFontUnderline(true);
                        // White is still a set background. DumpChar writes bg#ffffff for it, which
                        // sets it apart from a run with no background.
                        F.setForeground(QColor(0, 0, 255)), F.setBackground(QColor(255, 255, 255));
                      }));
       }},
      {"paragraph formats",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         const Qt::Alignment Aligns[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
         for (int I = 0; I < 4; I++) {
           QTextBlockFormat B;
           B.setAlignment(Aligns[I]);
           // The values grow with the index so that no two paragraphs match. Index 2 gets margins
           // of 48 left, 24 right, 8 above and 12 below, and index 0 keeps them all at zero.
           B.setLeftMargin(24 * I);
           B.setRightMargin(12 * I);
           // The negative indent makes a hanging first line: with the left margin of 48 it starts
           // at 32.
           B.setTextIndent(I == 2 ? -16 : 8 * I);
           B.setTopMargin(4 * I);
           B.setBottomMargin(6 * I);
           // The height is a percentage here, but a length for the fixed and minimum types below.
           // Index 0 keeps single line height.
           if (I == 1) B.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
           if (I == 2) B.setLineHeight(30, QTextBlockFormat::FixedHeight);
           if (I == 3) B.setLineHeight(20, QTextBlockFormat::MinimumHeight);
           if (I == 3) B.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
           if (I == 0)
             B.setTabPositions({QTextOption::Tab(96, QTextOption::LeftTab),
                                QTextOption::Tab(192, QTextOption::CenterTab),
                                QTextOption::Tab(288, QTextOption::RightTab),
                                QTextOption::Tab(384, QTextOption::DelimiterTab, '.')});
           // A new document already holds one empty paragraph. The first format goes onto it,
           // since inserting a block would leave a blank paragraph on top.
           if (I == 0) C.setBlockFormat(B);
           else C.insertBlock(B);
           C.insertText(QStringLiteral("paragraph\t%1").arg(I));
         }
       }},
      {"lists",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("before");
         const QTextListFormat::Style Styles[] = {
             QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare,
             QTextListFormat::ListDecimal, QTextListFormat::ListLowerAlpha,
             QTextListFormat::ListUpperAlpha, QTextListFormat::ListLowerRoman,
             QTextListFormat::ListUpperRoman};
         for (const auto Style : Styles) {
           QTextListFormat L;
           L.setStyle(Style);
           // One style sits a level deeper, so the indent cannot be taken as constant.
           L.setIndent(Style == QTextListFormat::ListDecimal ? 2 : 1);
           // A block inserted without a format copies the current one, list membership included.
           // The empty format takes the new paragraph out of the previous list before the next
           // list is created.
           C.insertBlock(QTextBlockFormat());
           // The current paragraph becomes the first item of the new list.
           QTextList* List = C.createList(L);
           C.insertText("first");
           C.insertBlock();
           C.insertText("second");
           List->add(C.block());
         }
         // Again an empty format, so that the closing paragraph does not become another item of
         // the last list.
         C.insertBlock(QTextBlockFormat());
         C.setBlockFormat(QTextBlockFormat());
         C.insertText("after");
       }},
      {"tables",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("above");
         QTextTable* Table = C.insertTable(2, 3, SolidTable(4, {100, 150, 60}));
         for (int R = 0; R < 2; R++)
           for (int Col = 0; Col < 3; Col++) {
             QTextCursor Cell = Table->cellAt(R, Col).firstCursorPosition();
             // The second row sets the normal weight explicitly, which DumpChar shows just like no
             // weight at all.
             Cell.insertText(QStringLiteral("r%1c%2").arg(R).arg(Col),
                             Run([&](auto& F) { F.setFontWeight(R == 0 ? QFont::Bold : QFont::Normal); }));
             // One cell gets two paragraphs, so a paragraph end inside a cell has to be told from
             // the end of the cell.
             if (R == 1 && Col == 1) {
               Cell.insertBlock();
               Cell.insertText("second line");
             }
           }
         // The last position is still inside the last cell. Moving on by one block reaches the
         // paragraph after the table, so the next text lands outside it.
         C = Table->lastCursorPosition();
         C.movePosition(QTextCursor::NextBlock);
         C.insertText("between");
         QTextTableFormat Plain;
         Plain.setBorder(0);
         Plain.setCellPadding(0);
         Plain.setCellSpacing(0);
         Plain.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 200),
                                          QTextLength(QTextLength::FixedLength, 200)});
         C.insertBlock();
         QTextTable* Second = C.insertTable(1, 2, Plain);
         // The second cell stays empty but still has its one empty paragraph.
         Second->cellAt(0, 0).firstCursorPosition().insertText("x");
       }},
      {"table first",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         QTextTableFormat T;
         T.setBorder(0);
         T.setCellPadding(2);
         T.setCellSpacing(0);
         T.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 80)});
         // No text is inserted ahead of the table, unlike in the previous sample.
         C.insertTable(1, 1, T)->cellAt(0, 0).firstCursorPosition().insertText("only");
       }},
      {"pictures",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("png ");
         C.insertImage(AddPicture(D, EncodedImage(20, 10, "PNG"), "pngblip"));
         C.insertText(" jpeg ");
         // The size given is twice the picture's 16 by 16 pixels, so the shown size and the pixel
         // size differ.
         C.insertImage(AddPicture(D, EncodedImage(16, 16, "JPEG"), "jpegblip", QSizeF(32, 32)));
         C.insertBlock();
         C.insertText("metafile ");
         // The length must be given because the data holds zero bytes. Without it the array would
         // stop at the first zero and keep a single byte.
         C.insertImage(AddPicture(D, QByteArray("\x01\x00\x09\x00\x00\x03", 6), "wmetafile8",
                                  QSizeF(40, 20), QSize(400, 200)));
       }},
      {"unicode and escapes",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         // The characters take two, three and four bytes in UTF-8, and the last is a surrogate
         // pair in a QString. Braces and the backslash are RTF syntax and have to be escaped to
         // survive as text.
         C.insertText(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xd0\xb6 \xe4\xb8\xad \xf0\x9f\x98\x80 {braces} back\\slash"));
         C.insertText(QString::fromUtf8("tab\there nb\xc2\xa0sp"));
         // A line separator breaks the line within the paragraph, so no new block arises.
         C.insertText(QString("line") + QChar(QChar::LineSeparator) + "break");
         // The family name itself holds a letter outside ASCII, so font names need encoding as
         // well as text.
         C.insertText(QString::fromUtf8(" \xd0\x9f\xd1\x80\xd0\xb8"),
                      Run([](auto& F) { F.setFontFamilies({QString::fromUtf8("Schrift \xc3\xa4")}); }));
       }},
      {"hyperlinks",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("see ");
         C.insertText("the site", Run([](auto& F) {
                        F.setAnchor(true), F.setAnchorHref("https://example.org/a?b=c&d"), F.setFontUnderline(true);
                      }));
         C.insertText(" and ");
         // This link is not underlined, while the one above is, so the underline has to be kept
         // apart from the link.
         C.insertText("a mark", Run([](auto& F) { F.setAnchor(true), F.setAnchorHref("#top"); }));
       }},
      {"merged table cells, borders and shading",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("above");
         QTextTable* Table = C.insertTable(4, 3, SolidTable(2, {80, 120, 60}));
         Table->mergeCells(0, 0, 1, 2);  // across two columns
         Table->mergeCells(2, 0, 2, 1);  // down two rows
         Table->mergeCells(2, 1, 2, 2);  // both
         // The merges cover five of the twelve positions, which leaves seven cells. Writing at a
         // covered position would add a second text to the spanning cell, so only a cell's own top
         // left position is filled.
         for (int R = 0; R < 4; R++)
           for (int Col = 0; Col < 3; Col++) {
             const QTextTableCell Cell = Table->cellAt(R, Col);
             if (Cell.row() == R && Cell.column() == Col)
               Table->cellAt(R, Col).firstCursorPosition().insertText(QStringLiteral("r%1c%2").arg(R).arg(Col));
           }
         // The format is a copy: changes to it reach the table only through setFormat.
         QTextTableCellFormat Own = Table->cellAt(1, 1).format().toTableCellFormat();
         // The cell switches off its top side although the table has a border of 1. Left and right
         // are not set and follow the table.
         Own.setTopBorder(0), Own.setTopBorderStyle(QTextFrameFormat::BorderStyle_None);
         Own.setBottomBorder(3), Own.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Dotted);
         Own.setBottomBorderBrush(QColor(255, 0, 0));
         Table->cellAt(1, 1).setFormat(Own);
         QTextTableCellFormat Shaded = Table->cellAt(1, 2).format().toTableCellFormat();
         Shaded.setBackground(QColor(255, 255, 0));
         Table->cellAt(1, 2).setFormat(Shaded);
         C = Table->lastCursorPosition();
         C.movePosition(QTextCursor::NextBlock);
         C.insertText("below");
       }},
      {"list labels",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("before");
         // Adds a list of Count items in its own new paragraphs, moving the shared cursor to the
         // end of the last item.
         const auto Items = [&](QTextListFormat L, int Count) {
           C.insertBlock(QTextBlockFormat());
           QTextList* List = C.createList(L);
           for (int I = 0; I < Count; I++) {
             // The comma keeps both calls under the condition. The first item needs neither, as
             // createList has already taken its paragraph.
             if (I > 0) C.insertBlock(), List->add(C.block());
             C.insertText(QStringLiteral("item %1").arg(I));
           }
         };
         QTextListFormat Paren;
         Paren.setStyle(QTextListFormat::ListLowerAlpha);
         Paren.setNumberSuffix(")");
         Items(Paren, 2);
         QTextListFormat Five;
         Five.setStyle(QTextListFormat::ListDecimal);
         Five.setProperty(kListStartProperty, 5);
         Items(Five, 2);
         QTextListFormat Dash;
         Dash.setStyle(QTextListFormat::ListDisc);
         // The style stays a disc and the property carries the bullet character, here an en dash.
         Dash.setProperty(kListBulletProperty, QString(QChar(0x2013)));
         Items(Dash, 2);
         QTextListFormat Roman;
         Roman.setStyle(QTextListFormat::ListUpperRoman);
         Roman.setNumberPrefix("(");
         Roman.setNumberSuffix(")");
         Roman.setProperty(kListStartProperty, 3);
         Items(Roman, 1);
         C.insertBlock(QTextBlockFormat());
         C.setBlockFormat(QTextBlockFormat());
         C.insertText("after");
       }},
      {"tab leaders and soft hyphens",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         QTextBlockFormat B;
         B.setTabPositions({QTextOption::Tab(96, QTextOption::LeftTab), QTextOption::Tab(192, QTextOption::RightTab),
                            QTextOption::Tab(288, QTextOption::LeftTab)});
         // Keys are positions in twips, 15 to the pixel here: 96 becomes 1440 and 192 becomes
         // 2880. The third tab, at 288, would be 4320 and has no entry, so it has no leader.
         B.setProperty(kTabLeadersProperty, QVariantMap{{"1440", "."}, {"2880", "-"}});
         C.setBlockFormat(B);
         C.insertText("name\tdots\thyphens\tnone");
         C.insertBlock(QTextBlockFormat());
         // The soft hyphen is a character of the text, though it normally shows only where a line
         // breaks at it.
         C.insertText(QString("soft") + QChar(0xAD) + "hyphen");
       }},
      {"headers and footers",
       [](QTextDocument& D) {
         QTextCursor(&D).insertText("body");
         // Page texts are filled through cursors of their own, so nothing written here reaches the
         // body.
         QTextCursor Header(AddPageText(D, "header"));
         Header.insertText("Header ");
         Header.insertText("bold", Run([](auto& F) { F.setFontWeight(QFont::Bold); }));
         QTextCursor(AddPageText(D, "footer")).insertText("Footer text");
         QTextCursor(AddPageText(D, "headerf")).insertText("First page");
       }},
      {"trailing empty paragraphs",
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.insertText("text");
         // Gives three paragraphs, the last two empty. DumpBlock still writes a line for each, so
         // a lost one shows up in a comparison.
         C.insertBlock();
         C.insertBlock();
       }},
  };
}

}  // namespace kv::ui::wp::testing
