/*
 * Turns a QTextDocument and its page setup into one RTF byte string. The text is written first,
 * headers and footers and then the body, and every font, colour and list it meets is given a
 * number on first use. Only then is the header built, because its font, colour and list tables
 * must hold every number the text refers to; the finished text is appended after them. Frames,
 * tables, blocks and runs are walked recursively, and all of them append to one shared output
 * string, so the order of calls is the order in the result.
 */
#include "platform/ui/wordprocessor/codec/RtfWriter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfCodePage.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"

namespace kv::ui::wp {
namespace {

int Twips(double Pixels) { return PixelsToTwips(Pixels); }

// Holds the state of a single export. The numbering tables only grow and the output is moved out
// at the end, so each document needs a fresh writer.
class TRtfWriter {
 public:
  TRtfWriter(const QTextDocument& Doc, const TPageSetup& Page)
      : FBody(Doc), FDoc(&Doc), FPage(Page), FAnsi(RtfCodePage(1252)) {}
  QByteArray Write();

 private:
  // Appends a control word without a delimiter. The caller must make sure that a backslash, brace,
  // space or line break follows before any text, or the text would be read as part of the word or
  // its number.
  void Word(const char* W) { FOut += W; }
  void Word(const char* W, long long N) {
    FOut += W;
    FOut += std::to_string(N);
  }
  void Text(QStringView S);
  int FontIndex(const QString& Family);
  int ColorIndex(const QColor& C);
  int ListNumber(QTextList* List);
  void WriteFrame(const QTextFrame* Frame, bool InTable);
  void WriteTable(const QTextTable* Table);
  void WriteCellDef(const QTextTable* Table, const QTextTableCell& Cell, bool Covered, int Right);
  void WritePageTexts();
  void WriteBlock(const QTextBlock& Block, bool InTable, const char* End);
  void WriteRuns(const QTextBlock& Block);
  void WriteCharFormat(const QTextCharFormat& F);
  void WritePicture(const QTextImageFormat& F);
  std::string Header();

  // The document and page setup are held by reference, not copied, so both must outlive the
  // writer.
  const QTextDocument& FBody;
  const QTextDocument* FDoc;             // being written: the body, or a header or footer
  const TPageSetup& FPage;
  bool FTitlePage = false, FFacingPages = false;  // first-page, left and right headers
  const TRtfCodePage& FAnsi;
  std::string FOut;                      // the body, written first
  std::vector<QString> FFonts;           // \fN = index
  std::vector<QColor> FColors;           // \cfN = index + 1
  // Pointers into the documents being written, not owned. Header reads their formats after all
  // text is done, so the lists must still exist then.
  std::vector<QTextList*> FLists;        // \lsN = index + 1
};

void TRtfWriter::Text(QStringView S) {
  for (const QChar Q : S) {
    const char16_t C = Q.unicode();
    if (C == u'\\' || C == u'{' || C == u'}') {
      FOut += '\\';
      FOut += static_cast<char>(C);
    } else if (C == u'\t') {
      FOut += "\\tab ";
    } else if (C == QChar::LineSeparator || C == u'\n' || C == u'\r') {
      FOut += "\\line ";
    } else if (C == u'\u00A0') {
      FOut += "\\~";
    } else if (C == u'\u00AD') {
      FOut += "\\-";
    } else if (C < 0x20 || C == QChar::ObjectReplacementCharacter ||
               C == QChar::ParagraphSeparator) {
      // control characters and stray object marks are not text
    } else if (C < 0x80) {
      // Plain ASCII needs no escape once the backslash and braces have been dealt with above.
      FOut += static_cast<char>(C);
    } else if (const int B = FAnsi.Encode(C); B >= 0) {
      static const char Hex[] = "0123456789abcdef";
      FOut += "\\'";
      FOut += Hex[B >> 4];
      FOut += Hex[B & 15];
    } else {
      Word("\\u", static_cast<int16_t>(C));
      FOut += '?';
    }
  }
}

// Returns the number of a family, adding it if it is new. Numbers are positions in the vector, so
// entries must never be removed or reordered once text refers to them.
int TRtfWriter::FontIndex(const QString& Family) {
  for (size_t I = 0; I < FFonts.size(); I++)
    if (FFonts[I] == Family) return static_cast<int>(I);
  FFonts.push_back(Family);
  return static_cast<int>(FFonts.size() - 1);
}

// Numbers start at 1, because entry 0 of the colour table is the empty automatic colour. Colours
// are converted to RGB and compared without alpha, so two that differ only in transparency share
// an entry.
int TRtfWriter::ColorIndex(const QColor& C) {
  const QColor Rgb = C.toRgb();
  for (size_t I = 0; I < FColors.size(); I++)
    if (FColors[I].rgb() == Rgb.rgb()) return static_cast<int>(I + 1);
  FColors.push_back(Rgb);
  return static_cast<int>(FColors.size());
}

// Lists are told apart by object, not by format: two lists that look the same get separate
// numbers, so each keeps its own count.
int TRtfWriter::ListNumber(QTextList* List) {
  for (size_t I = 0; I < FLists.size(); I++)
    if (FLists[I] == List) return static_cast<int>(I + 1);
  FLists.push_back(List);
  return static_cast<int>(FLists.size());
}

void TRtfWriter::WriteCharFormat(const QTextCharFormat& F) {
  const QStringList Families = F.fontFamilies().toStringList();
  if (!Families.isEmpty()) Word("\\f", FontIndex(Families.first()));
  // A run without a size of its own takes the default font size of the document being written,
  // which for a header or footer may differ from the body's.
  const double Size = F.fontPointSize() > 0 ? F.fontPointSize() : FDoc->defaultFont().pointSizeF();
  // RTF counts font sizes in half points, so 10.5 points becomes \fs21.
  if (Size > 0) Word("\\fs", std::lround(Size * 2));
  if (F.hasProperty(QTextFormat::FontWeight) && F.fontWeight() >= QFont::DemiBold) Word("\\b");
  if (F.fontItalic()) Word("\\i");
  if (F.fontUnderline()) Word("\\ul");
  if (F.fontStrikeOut()) Word("\\strike");
  if (F.fontCapitalization() == QFont::AllUppercase) Word("\\caps");
  if (F.fontCapitalization() == QFont::SmallCaps) Word("\\scaps");
  if (F.verticalAlignment() == QTextCharFormat::AlignSuperScript) Word("\\super");
  if (F.verticalAlignment() == QTextCharFormat::AlignSubScript) Word("\\sub");
  if (F.hasProperty(QTextFormat::ForegroundBrush) && F.foreground().style() != Qt::NoBrush)
    Word("\\cf", ColorIndex(F.foreground().color()));
  if (F.hasProperty(QTextFormat::BackgroundBrush) && F.background().style() != Qt::NoBrush) {
    const int Index = ColorIndex(F.background().color());
    Word("\\cb", Index);
    // Readers differ in which of the two background words they honour, so both are written with
    // the same colour.
    Word("\\highlight", Index);
  }
  // This space ends the last control word and is consumed by the reader; without it the run's
  // first letters would join that word.
  FOut += ' ';
}

void TRtfWriter::WritePicture(const QTextImageFormat& F) {
  const TPictureData Pict = PictureData(*FDoc, F);
  // A picture without data or a known kind is left out whole, before any group is opened, so the
  // braces stay balanced.
  if (Pict.Bytes.isEmpty() || Pict.Kind.isEmpty()) return;
  FOut += "{\\pict\\";
  FOut += Pict.Kind.toStdString();
  const QSize Pixels = Pict.Pixels;
  if (Pixels.isValid()) {
    Word("\\picw", Pixels.width());
    Word("\\pich", Pixels.height());
  }
  // The size set in the document wins over the picture's own pixels. An invalid pixel size gives
  // -1 here, so with no set size the goal words are skipped.
  const double W = F.width() > 0 ? F.width() : Pixels.width();
  const double H = F.height() > 0 ? F.height() : Pixels.height();
  if (W > 0 && H > 0) {
    Word("\\picwgoal", Twips(W));
    Word("\\pichgoal", Twips(H));
  }
  static const char Hex[] = "0123456789abcdef";
  for (qsizetype I = 0; I < Pict.Bytes.size(); I++) {
    // Breaks the line after every 64 bytes, or 128 digits. The break at index 0 matters too: it
    // separates the last size word from the data, whose first digits would otherwise extend its
    // number.
    if (I % 64 == 0) FOut += "\r\n";
    const auto B = static_cast<uint8_t>(Pict.Bytes[I]);
    FOut += Hex[B >> 4];
    FOut += Hex[B & 15];
  }
  FOut += "}";
}

// Writes the fragments of a block, each in its own group so that its format ends with it.
// Neighbouring fragments with the same target share one hyperlink field, so a link that is partly
// bold stays a single link.
void TRtfWriter::WriteRuns(const QTextBlock& Block) {
  QString Link;  // href of the open hyperlink field
  for (auto It = Block.begin(); !It.atEnd(); ++It) {
    const QTextFragment Frag = It.fragment();
    if (!Frag.isValid()) continue;
    const QTextCharFormat F = Frag.charFormat();
    const QString Href = F.isAnchor() ? F.anchorHref() : QString();
    if (Href != Link) {
      // Three groups are open while a link is active: the field, its result and the inner group.
      // They must be closed before another field starts.
      if (!Link.isEmpty()) FOut += "}}}";
      if (!Href.isEmpty()) {
        FOut += "{\\field{\\*\\fldinst{HYPERLINK \"";
        Text(Href);
        FOut += "\"}}{\\fldrslt{";
      }
      Link = Href;
    }
    if (F.isImageFormat()) {
      // Adjacent images with equal formats can merge into one fragment, with one object character
      // for each, so the picture is repeated for its length.
      for (int I = 0; I < Frag.length(); I++) WritePicture(F.toImageFormat());
      continue;
    }
    FOut += '{';
    WriteCharFormat(F);
    Text(Frag.text());
    FOut += '}';
  }
  // A link that runs to the end of the block is closed here, since a field must not reach past its
  // paragraph's end mark.
  if (!Link.isEmpty()) FOut += "}}}";
}

// Writes one paragraph: its format words, then its list label, then its runs, then End. End is the
// closing word, \par in running text and \cell for the last paragraph of a table cell.
void TRtfWriter::WriteBlock(const QTextBlock& Block, bool InTable, const char* End) {
  const QTextBlockFormat F = Block.blockFormat();
  // Paragraph formats carry over to the next paragraph in RTF, so each starts from a reset and
  // then names only what differs from the defaults.
  Word("\\pard");
  if (InTable) Word("\\intbl");
  const Qt::Alignment A = F.alignment() & Qt::AlignHorizontal_Mask;
  if (A & Qt::AlignRight) Word("\\qr");
  else if (A & Qt::AlignHCenter) Word("\\qc");
  else if (A & Qt::AlignJustify) Word("\\qj");
  else Word("\\ql");
  QTextList* List = Block.textList();
  // Qt counts list indents from 1, RTF levels from 0, and RTF has nine of them. An indent of 0
  // gives level 0, an indent of 12 gives level 8.
  const int Level = List ? std::clamp(List->format().indent(), 1, 9) - 1 : 0;
  const double ListIndent = List ? (Level + 1) * kListIndentPixels : 0;
  if (F.leftMargin() + ListIndent != 0) Word("\\li", Twips(F.leftMargin() + ListIndent));
  if (F.rightMargin() != 0) Word("\\ri", Twips(F.rightMargin()));
  // In a list the first line hangs back by 360 twips, a quarter inch, to make room for the label.
  // This replaces the block's own text indent.
  if (List) Word("\\fi", -360);
  else if (F.textIndent() != 0) Word("\\fi", Twips(F.textIndent()));
  if (F.topMargin() != 0) Word("\\sb", Twips(F.topMargin()));
  if (F.bottomMargin() != 0) Word("\\sa", Twips(F.bottomMargin()));
  switch (F.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
      // With \slmult1 the value counts in 240ths of a single line, so 150 percent becomes 360.
      Word("\\sl", std::lround(F.lineHeight() * 240 / 100));
      Word("\\slmult1");
      break;
    // A negative line height means exactly this height, a positive one at least this height. The
    // sign is all that separates the fixed and minimum cases.
    case QTextBlockFormat::FixedHeight: Word("\\sl", -Twips(F.lineHeight())); Word("\\slmult0"); break;
    case QTextBlockFormat::MinimumHeight: Word("\\sl", Twips(F.lineHeight())); Word("\\slmult0"); break;
    default: break;
  }
  const QVariantMap Leaders = F.property(kTabLeadersProperty).toMap();
  for (const QTextOption::Tab& Tab : F.tabPositions()) {
    // Leaders are kept apart from the tabs, in a map keyed by the position in twips as text. A tab
    // without an entry gives an empty string and so no leader word.
    const QString Leader = Leaders.value(QString::number(Twips(Tab.position))).toString();
    switch (Leader.isEmpty() ? u'\0' : Leader[0].unicode()) {
      case u'.': Word("\\tldot"); break;
      case u'-': Word("\\tlhyph"); break;
      case u'_': Word("\\tlul"); break;
      case u'=': Word("\\tleq"); break;
      case u't': Word("\\tlth"); break;
      case u'm': Word("\\tlmdot"); break;
      default: break;
    }
    if (Tab.type == QTextOption::RightTab) Word("\\tqr");
    if (Tab.type == QTextOption::CenterTab) Word("\\tqc");
    if (Tab.type == QTextOption::DelimiterTab) Word("\\tqdec");
    // The position completes the tab stop, so its leader and alignment words must come before it.
    Word("\\tx", Twips(Tab.position));
  }
  if (F.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) Word("\\pagebb");
  if (List) {
    // Asking for the number also registers the list, which is how Header learns which lists to
    // define.
    Word("\\ls", ListNumber(List));
    Word("\\ilvl", Level);
    // The label is also written as plain text for readers that do not know list tables; readers
    // that do know them skip this group.
    FOut += "{\\listtext\\pard\\plain ";
    Text(ListItemLabel(*List, Block));
    FOut += "\\tab}";
  }
  // A space ends the last format word. After the label's closing brace there is no word to end,
  // and a space would show as text.
  if (FOut.back() != '}') FOut += ' ';
  WriteRuns(Block);
  FOut += End;
  FOut += "\r\n";
}

// One cell of a row definition: its borders (its own sides, else the
// table's), shading and merge with the cell above.
void TRtfWriter::WriteCellDef(const QTextTable* Table, const QTextTableCell& Cell, bool Covered, int Right) {
  const QTextTableFormat T = Table->format();
  const QTextTableCellFormat F = Cell.format().toTableCellFormat();
  if (Cell.rowSpan() > 1) Word(Covered ? "\\clvmrg" : "\\clvmgf");
  struct TSide {
    const char* Word;
    int Width, Style, Brush;  // the cell format's properties
  };
  static const TSide Sides[] = {
      {"\\clbrdrt", QTextFormat::TableCellTopBorder, QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellTopBorderBrush},
      {"\\clbrdrl", QTextFormat::TableCellLeftBorder, QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellLeftBorderBrush},
      {"\\clbrdrb", QTextFormat::TableCellBottomBorder, QTextFormat::TableCellBottomBorderStyle, QTextFormat::TableCellBottomBorderBrush},
      {"\\clbrdrr", QTextFormat::TableCellRightBorder, QTextFormat::TableCellRightBorderStyle, QTextFormat::TableCellRightBorderBrush}};
  for (const TSide& Side : Sides) {
    // Each side is settled separately: the cell's own property if it has one, otherwise the
    // table's. A table border above zero counts as solid when the cell names no style.
    const double Width = F.hasProperty(Side.Width) ? F.doubleProperty(Side.Width) : T.border();
    const auto Style = static_cast<QTextFrameFormat::BorderStyle>(
        F.hasProperty(Side.Style) ? F.intProperty(Side.Style) : (T.border() > 0 ? QTextFrameFormat::BorderStyle_Solid : T.borderStyle()));
    if (Width <= 0 || Style == QTextFrameFormat::BorderStyle_None) continue;
    Word(Side.Word);
    switch (Style) {
      case QTextFrameFormat::BorderStyle_Double: Word("\\brdrdb"); break;
      case QTextFrameFormat::BorderStyle_Dotted: Word("\\brdrdot"); break;
      case QTextFrameFormat::BorderStyle_Dashed: Word("\\brdrdash"); break;
      default: Word("\\brdrs"); break;
    }
    // Keeps a thin border visible if its width rounds down to 0 twips.
    Word("\\brdrw", std::max(Twips(Width), 1));
    const QBrush Brush = F.hasProperty(Side.Brush) ? F.brushProperty(Side.Brush) : T.borderBrush();
    // Black is left out because it is what a border without a colour word gets.
    if (Brush.style() != Qt::NoBrush && Brush.color().rgb() != QColor(Qt::black).rgb())
      Word("\\brdrcf", ColorIndex(Brush.color()));
  }
  if (F.hasProperty(QTextFormat::BackgroundBrush) && F.background().style() != Qt::NoBrush)
    Word("\\clcbpat", ColorIndex(F.background().color()));
  // This word ends the cell's definition, so the merge, border and shading words must all stand
  // before it.
  Word("\\cellx", Right);
}

// Each row names every cell it shows: a cell spanning columns once, up to its
// last column's edge; a cell spanning rows as the first of merged cells and,
// in the rows below, as cells merged with the one above.
void TRtfWriter::WriteTable(const QTextTable* Table) {
  const QTextTableFormat Format = Table->format();
  const int Cols = Table->columns();
  const double TextWidth = TwipsToPixels(FPage.TextWidth());
  const QList<QTextLength> Constraints = Format.columnWidthConstraints();
  // Right edges add up: three columns of 3000 twips give 3000, 6000 and 9000. A column without a
  // fixed or percentage width gets an equal share of the text width.
  std::vector<int> Right;
  int X = 0;
  for (int C = 0; C < Cols; C++) {
    double W = TextWidth / Cols;
    if (C < Constraints.size() && Constraints[C].type() != QTextLength::VariableLength)
      W = Constraints[C].value(TextWidth);
    // The minimum makes every edge larger than the one before, even for a column of zero width.
    X += std::max(Twips(W), 15);
    Right.push_back(X);
  }
  for (int R = 0; R < Table->rows(); R++) {
    Word("\\trowd\\trgaph", Twips(Format.cellPadding()));
    // A row is written in two passes, all definitions and then all contents. The cells are
    // remembered so that both passes name the same ones in the same order, as RTF pairs them by
    // position.
    std::vector<QTextTableCell> Cells;  // as the row names them
    for (int C = 0; C < Cols;) {
      const QTextTableCell Cell = Table->cellAt(R, C);
      const int Last = std::min(Cell.column() + Cell.columnSpan(), Cols) - 1;
      WriteCellDef(Table, Cell, Cell.row() != R, Right[static_cast<size_t>(std::max(Last, C))]);
      Cells.push_back(Cell);
      // Moves past all columns the cell spans: a cell over columns 1 and 2 has Last 2, so the next
      // lookup is at column 3. Taking the larger value makes the loop always advance.
      C = std::max(Last, C) + 1;
    }
    FOut += "\r\n";
    for (const QTextTableCell& Cell : Cells) {
      if (Cell.row() != R) {
        FOut += "\\pard\\intbl\\cell\r\n";  // merged with the cell above
        continue;
      }
      // The paragraphs are gathered first because the last one needs a different end word. Frames
      // and tables inside the cell are flattened, their paragraphs joining the cell's own.
      std::vector<QTextBlock> Blocks;
      for (auto It = Cell.begin(); !It.atEnd(); ++It) {
        if (It.currentBlock().isValid()) Blocks.push_back(It.currentBlock());
        else if (const QTextFrame* Inner = It.currentFrame())
          for (QTextBlock B = Inner->firstCursorPosition().block();
               B.isValid() && B.position() < Inner->lastPosition(); B = B.next())
            Blocks.push_back(B);
      }
      // An empty cell still needs its end mark, or the contents after it would move one cell to
      // the left.
      if (Blocks.empty()) FOut += "\\pard\\intbl\\cell\r\n";
      for (size_t I = 0; I < Blocks.size(); I++)
        WriteBlock(Blocks[I], true, I + 1 == Blocks.size() ? "\\cell" : "\\par");
    }
    FOut += "\\row\r\n";
  }
}

// Walks a frame's children in document order. A table is also a frame, so it is tested for first;
// other child frames have no counterpart in the output and only their content is written.
void TRtfWriter::WriteFrame(const QTextFrame* Frame, bool InTable) {
  for (auto It = Frame->begin(); !It.atEnd(); ++It) {
    if (const QTextFrame* Child = It.currentFrame()) {
      if (const auto* Table = qobject_cast<const QTextTable*>(Child)) WriteTable(Table);
      else WriteFrame(Child, InTable);
    } else if (It.currentBlock().isValid()) {
      WriteBlock(It.currentBlock(), InTable, "\\par");
    }
  }
}

std::string TRtfWriter::Header() {
  std::string Body;
  // Moves the finished text aside so that Word and Text, which append to FOut, can write the
  // header. Nothing here may ask for a new font, colour or list number, since the tables are being
  // written out.
  Body.swap(FOut);
  FOut += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl";
  for (size_t I = 0; I < FFonts.size(); I++) {
    Word("{\\f", static_cast<long long>(I));
    FOut += "\\fnil\\fcharset0 ";
    Text(FFonts[I]);
    FOut += ";}";
  }
  // The lone semicolon is entry 0, the automatic colour, which is why colour numbers start at 1.
  FOut += "}\r\n{\\colortbl;";
  for (const QColor& C : FColors) {
    Word("\\red", C.red());
    Word("\\green", C.green());
    Word("\\blue", C.blue());
    FOut += ';';
  }
  FOut += "}\r\n";
  if (!FLists.empty()) {
    FOut += "{\\*\\listtable";
    for (size_t I = 0; I < FLists.size(); I++) {
      const QTextListFormat Format = FLists[I]->format();
      const TListLevelCode Code = LevelCodeOfStyle(Format.style());
      const char16_t Bullet = ListBullet(Format);
      // A number's text: prefix, the level's number (placeholder L), suffix.
      const QString Prefix = Format.numberPrefix();
      const QString Suffix = Format.hasProperty(QTextFormat::ListNumberSuffix) ? Format.numberSuffix() : QStringLiteral(".");
      static const char Hex[] = "0123456789abcdef";
      // Writes a raw number as a hex escape. Text cannot do this, as it drops control characters
      // and these counts and level numbers are mostly below 32.
      const auto Byte = [&](int B) {
        FOut += "\\'";
        FOut += Hex[(B >> 4) & 15];
        FOut += Hex[B & 15];
      };
      FOut += "{\\list\\listtemplateid";
      FOut += std::to_string(I + 1);
      // A Qt list has one format, while its paragraphs may name any of nine levels, so the same
      // format is written for each level, with its own placeholder and indent.
      for (int L = 0; L < 9; L++) {
        Word("{\\listlevel\\levelnfc", Code.Nfc);
        Word("\\levelnfcn", Code.Nfc);
        Word("\\leveljc0\\levelstartat", Bullet ? 1 : ListStart(Format));
        FOut += "{\\leveltext";
        if (Bullet) {
          FOut += "\\'01";
          Text(QString(QChar(Bullet)));
          FOut += ";}{\\levelnumbers;}";
        } else {
          // The first byte counts the characters that follow. With prefix "(" and suffix ")" at
          // level 0 the text is \'03(\'00), and the level number stands at position 2, so \'02
          // goes into \levelnumbers.
          Byte(static_cast<int>(std::min<qsizetype>(Prefix.size() + 1 + Suffix.size(), 255)));
          Text(Prefix);
          Byte(L);
          Text(Suffix);
          FOut += ";}{\\levelnumbers";
          Byte(static_cast<int>(std::min<qsizetype>(Prefix.size() + 1, 255)));
          FOut += ";}";
        }
        Word("\\fi", -360);
        // The same indent that WriteBlock gives a paragraph at this level, so the list definition
        // and its paragraphs agree.
        Word("\\li", Twips((L + 1) * kListIndentPixels));
        FOut += '}';
      }
      Word("\\listid", static_cast<long long>(I + 1));
      FOut += '}';
    }
    FOut += "}\r\n{\\*\\listoverridetable";
    for (size_t I = 0; I < FLists.size(); I++) {
      // Paragraphs refer to a list through this table, not directly. Each list gets one entry
      // without changes, so \ls N leads to list id N.
      Word("{\\listoverride\\listid", static_cast<long long>(I + 1));
      Word("\\listoverridecount0\\ls", static_cast<long long>(I + 1));
      FOut += '}';
    }
    FOut += "}\r\n";
  }
  Word("\\paperw", FPage.PaperWidth);
  Word("\\paperh", FPage.PaperHeight);
  Word("\\margl", FPage.MarginLeft);
  Word("\\margr", FPage.MarginRight);
  Word("\\margt", FPage.MarginTop);
  Word("\\margb", FPage.MarginBottom);
  Word("\\headery", FPage.HeaderY);
  Word("\\footery", FPage.FooterY);
  if (FPage.Landscape) Word("\\landscape");
  if (FFacingPages) Word("\\facingp");
  if (FTitlePage) Word("\\titlepg");
  FOut += "\r\n";
  FOut += Body;
  FOut += "}\r\n";
  // Hands the buffer over without copying it, which leaves the writer with nothing to write a
  // second time.
  return std::move(FOut);
}

// Headers and footers before the body, each written as a document of its own.
void TRtfWriter::WritePageTexts() {
  for (const QTextDocument* Text : PageTexts(FBody)) {
    const QString Kind = Text->objectName();
    FTitlePage = FTitlePage || Kind.endsWith(QLatin1Char('f'));
    FFacingPages = FFacingPages || Kind.endsWith(QLatin1Char('l')) || Kind.endsWith(QLatin1Char('r'));
    FOut += "{\\";
    // The object name of each text serves directly as the control word that opens its group.
    FOut += Kind.toStdString();
    FOut += "\r\n";
    // Default font sizes and pictures are looked up through FDoc, so it points to this text while
    // it is written and back to the body afterwards.
    FDoc = Text;
    WriteFrame(Text->rootFrame(), false);
    FDoc = &FBody;
    FOut += "}\r\n";
  }
}

QByteArray TRtfWriter::Write() {
  // Must be the first font registered, so that the body's default family gets number 0, the one
  // \deff0 in the header names.
  FontIndex(FDoc->defaultFont().family());  // \deff0
  WritePageTexts();
  WriteFrame(FDoc->rootFrame(), false);
  const std::string All = Header();
  return QByteArray(All.data(), static_cast<qsizetype>(All.size()));
}

}  // namespace

QByteArray WriteRtf(const QTextDocument& Doc, const TPageSetup& Page) {
  return TRtfWriter(Doc, Page).Write();
}

}  // namespace kv::ui::wp
