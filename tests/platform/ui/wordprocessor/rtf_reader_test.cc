// The reader on RTF as other programs write it, and on damaged and hostile input.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <string>

#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"

namespace kv::ui::wp {
namespace {

// The document's characters as stored (no-break spaces and line separators
// kept), paragraphs joined by "\n".
QString Read(const std::string& Rtf, QTextDocument& Doc) {
  ReadRtf(Rtf, Doc);
  return Doc.toRawText().replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
}

using testing::CharFormatAt;

// Text comes out right: escapes, code pages, Unicode fallbacks, skipped groups.
TEST(RtfReaderTest, TextOfForeignRtf) {
  testing::GuiApp();
  struct Case {
    const char* Name;
    std::string Rtf;
    QString Text;  // also what the plain-text converter gives, with \n for paragraphs
  };
  const Case Cases[] = {
      {"escapes", R"({\rtf1 a\\b\{c\}d\~e\-f\_g})", QString::fromUtf8("a\\b{c}d\xc2\xa0" "e\xc2\xad" "f\xe2\x80\x91g")},
      {"ansi code page", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80})", QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")},
      {"cyrillic code page", R"({\rtf1\ansi\ansicpg1251 \'e6\'e8})", QString::fromUtf8("\xd0\xb6\xd0\xb8")},
      {"font charset", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset161 Greek;}}\f0 \'e1{\f1 \'e1}\'e1})",
       QString::fromUtf8("\xc3\xa1\xce\xb1\xc3\xa1")},
      {"double-byte code page", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", QString::fromUtf8("\xe3\x81\x82")},
      {"unicode with fallback", R"({\rtf1\uc1\u8364?\u-3913? x})", QString::fromUtf8("\xe2\x82\xac\xef\x82\xb7 x")},
      {"fallback count 2 and hex", R"({\rtf1\uc2\u1046\'3f\'3fA{\uc0\u1047B}})", QString::fromUtf8("\xd0\x96" "A\xd0\x97" "B")},
      {"fallback ends at group end", R"({\rtf1\uc3{\u1046}abc})", QString::fromUtf8("\xd0\x96" "abc")},
      {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", QString::fromUtf8("\xf0\x9f\x98\x80")},
      {"symbols", R"({\rtf1\lquote a\rquote\emdash\endash\bullet\ldblquote b\rdblquote})",
       QString::fromUtf8("\xe2\x80\x98" "a\xe2\x80\x99\xe2\x80\x94\xe2\x80\x93\xe2\x80\xa2\xe2\x80\x9c" "b\xe2\x80\x9d")},
      {"skipped destinations",
       R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s1 Heading;}}{\*\generator Gen;}{\header H}{\*\unknown U}{\footnote F}Body})",
       "Body"},
      {"paragraphs, lines and tabs", R"({\rtf1 one\par two\line three\tab four\par})",
       QString("one\ntwo") + QChar(QChar::LineSeparator) + "three\tfour"},
      {"backslash before a line end is a paragraph", "{\\rtf1 a\\\nb}", "a\nb"},
      {"line ends are not text", "{\\rtf1 a\r\nb\nc}", "abc"},
      {"field result only", R"({\rtf1 {\field{\*\fldinst{PAGE}}{\fldrslt{7}}} of {\field{\*\fldinst HYPERLINK "x"}{\fldrslt y}}})", "7 of y"},
      {"picture is not text", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", QString("a") + QChar(QChar::ObjectReplacementCharacter) + "b"},
      {"old bullets text skipped", R"({\rtf1{\pntext\f0 \'b7\tab}{\*\pn\pnlvlblt{\pntxtb\'b7}}item\par})", "item"},
      {"list text skipped", R"({\rtf1{\listtext 1.\tab}item})", "item"},
      {"control word delimiters", R"({\rtf1\b0  two\b1\i-1x\fs24three})", " twoxthree"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    QTextDocument Doc;
    // A \par at the very end adds no empty paragraph to the document: "item\par" reads as "item".
    EXPECT_EQ(Read(C.Rtf, Doc), C.Text);
    // The same input goes through the converter, which must agree with the reader. Both sides are
    // first brought to one form: line separators become "\n", and the picture character and soft
    // hyphens, which the converter leaves out, are taken from the expected text. Its final line
    // ends are cut because the document has none.
    QString Plain = RtfToPlainText(C.Rtf);
    Plain.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    QString Want = C.Text;
    Want.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    Want.remove(QChar(QChar::ObjectReplacementCharacter));
    Want.remove(QChar(0xAD));  // soft hyphens: words are searched whole
    while (Plain.endsWith(QLatin1Char('\n'))) Plain.chop(1);
    EXPECT_EQ(Plain, Want);
  }
}

// Formats arrive where the RTF puts them, and groups restore what they changed.
TEST(RtfReaderTest, FormatsOfForeignRtf) {
  testing::GuiApp();
  // One document holds all the formats. Each run of text is a word of its own, so that
  // CharFormatAt can find it, and \pard starts each later paragraph from default paragraph
  // settings.
  const std::string Rtf =
      R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}{\f1\fswiss\fcharset0 Arial{\*\falt Helv};}})"
      R"({\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\paperw12240\paperh15840\margl1440\margr1080)"
      R"(\pard\qc\li720\ri360\fi-360\sb120\sa240\sl360\slmult1\tx1440\tqr\tx5760 )"
      R"({\b bold}{\i italic}{\ul under}{\strike gone}{\fs40 big}{\f1 sans}{\cf1 red}{\highlight2 green})"
      R"({\super up}{\b\plain plain} rest\par)"
      R"(\pard\qj\sl-300 fixed\par\pard\sl300\slmult0 least\par\pard\pagebb\qr broken\page after\par})";
  QTextDocument Doc;
  TPageSetup Page;
  ReadRtf(Rtf, Doc, &Page);
  // Page measures stay in twips, 1440 to the inch, so 12240 is 8.5 inches. Paragraph measures
  // below are converted to pixels.
  EXPECT_EQ(Page.PaperWidth, 12240);
  EXPECT_EQ(Page.MarginLeft, 1440);
  EXPECT_EQ(Page.MarginRight, 1080);
  // \deff0 names font 0 of the table, and that font becomes the default of the whole document.
  EXPECT_EQ(Doc.defaultFont().family(), "Times New Roman");

  EXPECT_EQ(CharFormatAt(Doc, "bold").fontWeight(), QFont::Bold);
  EXPECT_TRUE(CharFormatAt(Doc, "italic").fontItalic());
  EXPECT_TRUE(CharFormatAt(Doc, "under").fontUnderline());
  EXPECT_TRUE(CharFormatAt(Doc, "gone").fontStrikeOut());
  // \fs counts half-points, so \fs40 is 20 points.
  EXPECT_EQ(CharFormatAt(Doc, "big").fontPointSize(), 20);
  // The \falt group inside the font entry names a substitute and must not leak into the family
  // name.
  EXPECT_EQ(CharFormatAt(Doc, "sans").fontFamilies().toStringList(), QStringList{"Arial"});
  // Entry 0 of the colour table is the empty one before the first semicolon, so \cf1 is red and
  // \highlight2 is green.
  EXPECT_EQ(CharFormatAt(Doc, "red").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(CharFormatAt(Doc, "green").background().color(), QColor(0, 128, 0));
  EXPECT_EQ(CharFormatAt(Doc, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
  // \plain cancels the \b just before it in the same group.
  const QTextCharFormat Plain = CharFormatAt(Doc, "plain");
  EXPECT_NE(Plain.fontWeight(), QFont::Bold);
  // "rest" follows the closed groups, so none of their formats may reach it. The colour must not
  // even be set as a property, which is stricter than being black.
  const QTextCharFormat Rest = CharFormatAt(Doc, "rest");
  EXPECT_FALSE(Rest.fontItalic() || Rest.fontUnderline() || Rest.hasProperty(QTextFormat::ForegroundBrush));

  const QTextBlockFormat First = Doc.begin().blockFormat();
  EXPECT_EQ(First.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // Twips become pixels at 96 to the inch, so 15 twips make one pixel: \li720 gives 48, \ri360
  // gives 24 and \fi-360 gives -24. The spacing follows the same rule, \sb120 giving 8 and \sa240
  // giving 16.
  EXPECT_DOUBLE_EQ(First.leftMargin(), 48);
  EXPECT_DOUBLE_EQ(First.rightMargin(), 24);
  EXPECT_DOUBLE_EQ(First.textIndent(), -24);
  EXPECT_DOUBLE_EQ(First.topMargin(), 8);
  EXPECT_DOUBLE_EQ(First.bottomMargin(), 16);
  EXPECT_EQ(First.lineHeightType(), QTextBlockFormat::ProportionalHeight);
  // With \slmult1 the value is a multiple of single spacing, which is 240: 360 / 240 = 150
  // percent.
  EXPECT_DOUBLE_EQ(First.lineHeight(), 150);
  ASSERT_EQ(First.tabPositions().size(), 2);
  EXPECT_DOUBLE_EQ(First.tabPositions()[0].position, 96);
  // \tqr applies to the next \tx alone, so the stop at 1440 keeps its default type and the one at
  // 5760 is a right tab.
  EXPECT_EQ(First.tabPositions()[1].type, QTextOption::RightTab);
  const QTextBlockFormat Fixed = Doc.findBlockByNumber(1).blockFormat();
  EXPECT_EQ(Fixed.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
  EXPECT_EQ(Fixed.lineHeightType(), QTextBlockFormat::FixedHeight);
  // A negative \sl is an exact height, 300 / 15 = 20 pixels. The positive \sl300 with \slmult0 in
  // the next paragraph is a least height.
  EXPECT_DOUBLE_EQ(Fixed.lineHeight(), 20);
  EXPECT_EQ(Doc.findBlockByNumber(2).blockFormat().lineHeightType(), QTextBlockFormat::MinimumHeight);
  // \pagebb asks for a break before its own paragraph. \page stands in the middle of that
  // paragraph and splits it: "broken" stays in block 3 and "after" becomes block 4, which starts
  // on a new page.
  EXPECT_TRUE(Doc.findBlockByNumber(3).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
  EXPECT_EQ(Doc.findBlockByNumber(4).text(), "after");
  EXPECT_TRUE(Doc.findBlockByNumber(4).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
}

// Lists (both kinds of RTF numbering), tables, links and pictures as other writers put them.
TEST(RtfReaderTest, StructuresOfForeignRtf) {
  testing::GuiApp();
  // \ls3 is not a list itself: it leads through the override table to \listid77, and \ilvl then
  // picks the level, 0 for the bullet and 1 for the roman numbers. The third paragraph uses the
  // older \pn numbering, which carries its own style and needs no table. The row definitions give
  // \cellx as right edges measured from one origin, not as widths.
  const std::string Rtf =
      R"({\rtf1\ansi{\*\listtable{\list\listtemplateid5{\listlevel\levelnfc23{\leveltext\'01\u-3929 ?;}{\levelnumbers;}})"
      R"({\listlevel\levelnfc2{\leveltext\'02\'01.;}{\levelnumbers\'01;}}\listid77}})"
      R"({\*\listoverridetable{\listoverride\listid77\listoverridecount0\ls3}})"
      R"(\pard\ls3\li720 {\listtext\'b7\tab}dot\par\pard\ls3\ilvl1\li1440 {\listtext i.\tab}roman\par)"
      R"(\pard{\pntext 1.\tab}{\*\pn\pnlvlbody\pnucltr}old\par\pard plain\par)"
      R"(\trowd\trgaph70\clbrdrt\brdrs\brdrw30\cellx1500\clbrdrt\brdrs\cellx4500)"
      R"(\pard\intbl A\cell\pard\intbl B1\par B2\cell\row)"
      R"(\trowd\cellx1500\cellx4500\pard\intbl C\cell\cell\row)"
      R"(\pard {\field{\*\fldinst{\b HYPERLINK "https://example.org/x" }}{\fldrslt{\ul\cf1 go}}} on)"
      R"({\*\shppict{\pict\pngblip\picw2\pich1\picwgoal600\pichgoal300 89504e470d0a1a0a}})"
      R"({\nonshppict{\pict\wmetafile8 0102}}{\pict\wmetafile8\picw100\pich50\picwgoal1500\pichgoal750 01000900}})";
  QTextDocument Doc;
  ReadRtf(Rtf, Doc);
  QTextBlock B = Doc.begin();
  ASSERT_TRUE(B.textList());
  EXPECT_EQ(B.textList()->format().style(), QTextListFormat::ListSquare);  // Symbol-font square
  B = B.next();
  ASSERT_TRUE(B.textList());
  EXPECT_EQ(B.textList()->format().style(), QTextListFormat::ListLowerRoman);
  // \ilvl counts from 0 and Qt's indent from 1, so \ilvl1 is indent 2.
  EXPECT_EQ(B.textList()->format().indent(), 2);
  B = B.next();
  EXPECT_EQ(B.text(), "old");
  ASSERT_TRUE(B.textList());
  EXPECT_EQ(B.textList()->format().style(), QTextListFormat::ListUpperAlpha);
  // \pard ends the old-style numbering as well; without that, "plain" would join the list.
  EXPECT_FALSE(B.next().textList());

  QTextCursor InTable(Doc.find("B1"));
  QTextTable* Table = InTable.currentTable();
  ASSERT_TRUE(Table);
  EXPECT_EQ(Table->rows(), 2);
  EXPECT_EQ(Table->columns(), 2);
  // \brdrw30 is 30 twips, thus 2 pixels.
  EXPECT_DOUBLE_EQ(Table->format().border(), 2);
  EXPECT_DOUBLE_EQ(Table->format().cellPadding(), 70 / 15.0);
  ASSERT_EQ(Table->format().columnWidthConstraints().size(), 2);
  // The width is the distance between two right edges: (4500 - 1500) / 15 = 200 pixels.
  EXPECT_DOUBLE_EQ(Table->format().columnWidthConstraints()[1].rawValue(), 200);
  // Takes the cell's whole content through a selection. selectedText separates paragraphs with
  // U+2029 and not "\n", which is why the two-paragraph cell is compared with that character.
  auto CellText = [&](int R, int C) {
    const QTextTableCell Cell = Table->cellAt(R, C);
    QTextCursor Cur = Cell.firstCursorPosition();
    Cur.setPosition(Cell.lastPosition(), QTextCursor::KeepAnchor);
    return Cur.selectedText();
  };
  EXPECT_EQ(CellText(0, 0), "A");
  EXPECT_EQ(CellText(0, 1), QString("B1") + QChar(QChar::ParagraphSeparator) + "B2");
  EXPECT_EQ(CellText(1, 0), "C");
  // A \cell with no text before it still makes a cell, so the row keeps both columns.
  EXPECT_EQ(CellText(1, 1), "");

  // The address comes from the quoted part of the field instruction, although that sits in a group
  // of its own with \b and a blank after it. The look comes from the result group, hence the
  // underline.
  const QTextCharFormat Link = CharFormatAt(Doc, "go");
  EXPECT_TRUE(Link.isAnchor());
  EXPECT_EQ(Link.anchorHref(), "https://example.org/x");
  EXPECT_TRUE(Link.fontUnderline());
  EXPECT_FALSE(CharFormatAt(Doc, "on").isAnchor());

  // The shape picture and the old metafile show; the alternative for old readers does not.
  std::vector<QTextImageFormat> Images;
  for (QTextBlock Block = Doc.begin(); Block.isValid(); Block = Block.next())
    for (auto It = Block.begin(); !It.atEnd(); ++It)
      if (It.fragment().charFormat().isImageFormat())
        Images.push_back(It.fragment().charFormat().toImageFormat());
  ASSERT_EQ(Images.size(), 2u);
  // The goal size in twips decides the shown size, not the 2 by 1 pixels of the picture: 600 / 15
  // = 40 and 300 / 15 = 20.
  EXPECT_DOUBLE_EQ(Images[0].width(), 40);
  EXPECT_DOUBLE_EQ(Images[0].height(), 20);
  EXPECT_EQ(PictureData(Doc, Images[0]).Kind, "pngblip");
  const TPictureData Meta = PictureData(Doc, Images[1]);
  EXPECT_EQ(Meta.Kind, "wmetafile8");
  // The length is given because the data holds zero bytes, at which the literal would otherwise
  // end.
  EXPECT_EQ(Meta.Bytes, QByteArray("\x01\x00\x09\x00", 4));
  // \picw and \pich are kept apart from the shown size: 100 by 50 here, while the width of 100
  // below comes from \picwgoal1500.
  EXPECT_EQ(Meta.Pixels, QSize(100, 50));
  EXPECT_DOUBLE_EQ(Images[1].width(), 100);
}

// List labels as other writers give them: list table levels with their text,
// start number and bullet, and old-style numbering with its text before and
// after the number and its start.
TEST(RtfReaderTest, ListLabelsOfForeignRtf) {
  testing::GuiApp();
  // The first byte of \leveltext is the length of the label, and a byte such as \'00 in it marks
  // where the number of that level goes. So \'03(\'00) is three characters, a number in brackets,
  // and with \levelnfc4 (lower-case letters) and \levelstartat3 the first label is "(c)". List 4
  // has places for two numbers, and the label expected from it is "1.", with one number.
  const std::string Table =
      R"({\*\listtable{\list{\listlevel\levelnfc4\levelstartat3{\leveltext\'03(\'00);}{\levelnumbers\'02;}}\listid1})"
      R"({\list{\listlevel\levelnfc23{\leveltext\'01\u8594 ?;}{\levelnumbers;}}\listid2})"
      R"({\list{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}{\levelnumbers;}}\listid3})"
      R"({\list{\listlevel\levelnfc0{\leveltext\'04\'00.\'01.;}{\levelnumbers\'01\'03;}}\listid4}})"
      R"({\*\listoverridetable{\listoverride\listid1\ls1}{\listoverride\listid2\ls2}{\listoverride\listid3\ls3})"
      R"({\listoverride\listid4\ls4}})";
  const struct {
    const char* Name;
    std::string Body;
    const char* Labels;
  } Cases[] = {
      {"letters from 3 in brackets", R"(\pard\ls1 x\par\pard\ls1 y\par)", "(c) (d)"},
      {"an arrow bullet", R"(\pard\ls2 x\par)", "\u2192"},
      {"a symbol font bullet", R"(\pard\ls3 x\par)", "\u2022"},
      {"a level of a numbered outline", R"(\pard\ls4 x\par)", "1."},
      {"old style from 5", R"({\*\pn\pnlvlbody\pndec\pnstart5{\pntxta.}}x\par y\par)", "5. 6."},
      {"old style letters", R"({\*\pn\pnlvlbody\pnlcltr{\pntxtb(}{\pntxta)}}x\par)", "(a)"},
      {"old style without text after", R"({\*\pn\pnlvlbody\pnucrm\pnstart4}x\par)", "IV"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QTextDocument Doc;
    // The tables stand before the body, so each \ls finds its list already defined.
    ReadRtf("{\\rtf1" + Table + C.Body + "}", Doc);
    EXPECT_EQ(testing::ListLabels(Doc).join(" "), QString::fromUtf8(C.Labels));
    // What is written reads back with the same labels.
    QTextDocument Back;
    // The temporary string lives until this call ends, which is long enough for the reader. Labels
    // are compared with those of the first reading, so this half checks the writer and the reader
    // together.
    ReadRtf(WriteRtf(Doc, TPageSetup()).toStdString(), Back);
    EXPECT_EQ(testing::ListLabels(Back), testing::ListLabels(Doc));
  }
}

// Damaged and hostile input: no crash, no hang, bounded memory, and the
// readable text survives. Each case is followed by "{END}" text where the
// damage allows it.
TEST(RtfReaderTest, HostileInputIsBounded) {
  testing::GuiApp();
  struct Case {
    const char* Name;
    std::string Rtf;
    const char* MustContain;  // text the reader must still give
  };
  const std::string Deep = std::string(200000, '{') + "deep" + std::string(200000, '}');
  // The row declares 5000 columns, with edges rising by 10 twips, but fills only 300 cells, so
  // declared and actual counts differ widely.
  std::string ManyCols = "{\\rtf1\\trowd";
  for (int I = 0; I < 5000; I++) ManyCols += "\\cellx" + std::to_string(I * 10 + 10);
  ManyCols += "\\pard\\intbl ";
  for (int I = 0; I < 300; I++) ManyCols += "c\\cell ";
  ManyCols += "\\row\\pard END}";
  std::string ManyRows = "{\\rtf1";
  for (int I = 0; I < 3000; I++) ManyRows += "\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\cell\\row";
  ManyRows += "\\pard END}";
  // The text after the table selects the last of 20000 fonts, so the whole table has to be gone
  // through before END is reached.
  std::string ManyFonts = "{\\rtf1{\\fonttbl";
  for (int I = 0; I < 20000; I++) ManyFonts += "{\\f" + std::to_string(I) + " F;}";
  ManyFonts += "}\\f19999 END}";
  std::string ManyPictures = "{\\rtf1";
  for (int I = 0; I < 20000; I++) ManyPictures += "{\\pict\\wmetafile8 0102}";
  ManyPictures += " END}";
  // END stands after the damage where the reader can recover, and before it where the rest is
  // swallowed, as with unclosed braces or a \bin length beyond the data. The zero-byte case gives
  // its length, as the literal would otherwise end at the first zero; the zeros must vanish so
  // that E, N and D join. The empty case asks for "", which any text contains.
  const Case Cases[] = {
      {"deep nesting", "{\\rtf1 " + Deep + " END}", "END"},
      {"deep nesting unclosed", "{\\rtf1 END" + std::string(100000, '{'), "END"},
      {"stray closing braces", "{\\rtf1 a}}}}}}}}}} END", "END"},
      {"binary length beyond the data", "{\\rtf1 END{\\pict\\bin2147483647 abc}", "END"},
      {"binary length negative", "{\\rtf1 {\\bin-5 x} END}", "END"},
      {"huge numbers", "{\\rtf1\\fs99999999999999\\li-99999999999\\sl2147483647\\uc999999999\\u99999999 abcdefghijklmnopqrstuvwxyz END}", "END"},
      {"font size zero", "{\\rtf1\\fs0 END\\fs-4 x}", "END"},
      {"broken hex", "{\\rtf1 \\'zzEND\\'", "END"},
      {"truncated control word", "{\\rtf1 END\\ansicpg", "END"},
      {"unknown code page", "{\\rtf1\\ansicpg123456 END \\'e9}", "END"},
      {"long control word", "{\\rtf1\\" + std::string(100000, 'a') + "5 END}", "END"},
      {"odd picture data", "{\\rtf1{\\pict\\pngblip 89504e470d0a1a0a0}{\\pict\\jpegblip zz} END}", "END"},
      {"picture sizes", "{\\rtf1{\\pict\\pngblip\\picw-5\\pich2147483647\\picwgoal-1\\pichgoal99999999\\picscalex0 0102} END}", "END"},
      {"many columns", ManyCols, "END"},
      {"many rows", ManyRows, "END"},
      {"cell without table", "{\\rtf1 a\\cell b\\row\\nestcell\\nestrow END}", "END"},
      {"row without cells", "{\\rtf1\\row\\row\\intbl\\row END}", "END"},
      {"many fonts", ManyFonts, "END"},
      {"many pictures", ManyPictures, "END"},
      {"fields nested", "{\\rtf1" + std::string(200, '{') + "\\field{\\*\\fldinst HYPERLINK \"" + std::string(10000, 'x') +
                            "\"}{\\fldrslt END}" + std::string(200, '}') + "}", "END"},
      {"list references nothing", "{\\rtf1\\pard\\ls99\\ilvl99 END\\par}", "END"},
      {"zero bytes", std::string("{\\rtf1 E\0N\0D}", 14), "END"},
      {"too deep for a field", "{\\rtf1" + std::string(300, '{') + "\\field{\\fldrslt lost}" + std::string(300, '}') + " END}", "END"},
      {"empty", "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    QElapsedTimer Clock;
    // The clock starts after the inputs are built and covers both the reader and the converter,
    // which share the limit of 20000 milliseconds for each case.
    Clock.start();
    QTextDocument Doc;
    const QString Text = Read(C.Rtf, Doc);
    // Only the first 200 characters are printed on failure, as some of these texts are very long.
    EXPECT_TRUE(Text.contains(QLatin1String(C.MustContain))) << Text.left(200).toStdString();
    EXPECT_TRUE(RtfToPlainText(C.Rtf).contains(QLatin1String(C.MustContain)));
    EXPECT_LT(Clock.elapsed(), 20000);
  }
}

// Inputs with which the fuzz target found faults: each reads, writes and
// reads again without a sanitizer report.
TEST(RtfReaderTest, FuzzFindingsReadCleanly) {
  testing::GuiApp();
  const QDir Dir(QString(KV_TEST_DATA) + "/crashes");
  const QStringList Files = Dir.entryList(QDir::Files);
  // A missing or empty directory fails here; otherwise the loop would pass with nothing checked.
  // Each file put there is picked up by itself.
  ASSERT_FALSE(Files.isEmpty());
  for (const QString& Name : Files) {
    SCOPED_TRACE(Name.toStdString());
    QFile File(Dir.filePath(Name));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Data = File.readAll();
    QTextDocument Doc;
    ReadRtf(std::string_view(Data.constData(), Data.size()), Doc);
    // The damaged input is not compared with anything. What was read from it is written as fresh
    // RTF, and that must give the same text again. Formats are not compared.
    const QByteArray Again = WriteRtf(Doc, TPageSetup());
    QTextDocument Back;
    ReadRtf(std::string_view(Again.constData(), Again.size()), Back);
    EXPECT_EQ(Back.toPlainText(), Doc.toPlainText());
  }
}

}  // namespace
}  // namespace kv::ui::wp
