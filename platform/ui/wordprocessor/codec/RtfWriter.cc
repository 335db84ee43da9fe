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

#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfCodePage.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"

namespace kv::ui::wp {
namespace {

int Twips(double Pixels) { return PixelsToTwips(Pixels); }

class TRtfWriter {
 public:
  TRtfWriter(const QTextDocument& Doc, const TPageSetup& Page)
      : FDoc(Doc), FPage(Page), FAnsi(RtfCodePage(1252)) {}
  QByteArray Write();

 private:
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
  void WriteBlock(const QTextBlock& Block, bool InTable, const char* End);
  void WriteRuns(const QTextBlock& Block);
  void WriteCharFormat(const QTextCharFormat& F);
  void WritePicture(const QTextImageFormat& F);
  std::string Header();

  const QTextDocument& FDoc;
  const TPageSetup& FPage;
  const TRtfCodePage& FAnsi;
  std::string FOut;                      // the body, written first
  std::vector<QString> FFonts;           // \fN = index
  std::vector<QColor> FColors;           // \cfN = index + 1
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
    } else if (C < 0x20 || C == QChar::ObjectReplacementCharacter ||
               C == QChar::ParagraphSeparator) {
      // control characters and stray object marks are not text
    } else if (C < 0x80) {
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

int TRtfWriter::FontIndex(const QString& Family) {
  for (size_t I = 0; I < FFonts.size(); I++)
    if (FFonts[I] == Family) return static_cast<int>(I);
  FFonts.push_back(Family);
  return static_cast<int>(FFonts.size() - 1);
}

int TRtfWriter::ColorIndex(const QColor& C) {
  const QColor Rgb = C.toRgb();
  for (size_t I = 0; I < FColors.size(); I++)
    if (FColors[I].rgb() == Rgb.rgb()) return static_cast<int>(I + 1);
  FColors.push_back(Rgb);
  return static_cast<int>(FColors.size());
}

int TRtfWriter::ListNumber(QTextList* List) {
  for (size_t I = 0; I < FLists.size(); I++)
    if (FLists[I] == List) return static_cast<int>(I + 1);
  FLists.push_back(List);
  return static_cast<int>(FLists.size());
}

void TRtfWriter::WriteCharFormat(const QTextCharFormat& F) {
  const QStringList Families = F.fontFamilies().toStringList();
  if (!Families.isEmpty()) Word("\\f", FontIndex(Families.first()));
  const double Size = F.fontPointSize() > 0 ? F.fontPointSize() : FDoc.defaultFont().pointSizeF();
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
    Word("\\highlight", Index);
  }
  FOut += ' ';
}

void TRtfWriter::WritePicture(const QTextImageFormat& F) {
  const TPictureData Pict = PictureData(FDoc, F);
  if (Pict.Bytes.isEmpty() || Pict.Kind.isEmpty()) return;
  FOut += "{\\pict\\";
  FOut += Pict.Kind.toStdString();
  const QSize Pixels = Pict.Pixels;
  if (Pixels.isValid()) {
    Word("\\picw", Pixels.width());
    Word("\\pich", Pixels.height());
  }
  const double W = F.width() > 0 ? F.width() : Pixels.width();
  const double H = F.height() > 0 ? F.height() : Pixels.height();
  if (W > 0 && H > 0) {
    Word("\\picwgoal", Twips(W));
    Word("\\pichgoal", Twips(H));
  }
  static const char Hex[] = "0123456789abcdef";
  for (qsizetype I = 0; I < Pict.Bytes.size(); I++) {
    if (I % 64 == 0) FOut += "\r\n";
    const auto B = static_cast<uint8_t>(Pict.Bytes[I]);
    FOut += Hex[B >> 4];
    FOut += Hex[B & 15];
  }
  FOut += "}";
}

void TRtfWriter::WriteRuns(const QTextBlock& Block) {
  QString Link;  // href of the open hyperlink field
  for (auto It = Block.begin(); !It.atEnd(); ++It) {
    const QTextFragment Frag = It.fragment();
    if (!Frag.isValid()) continue;
    const QTextCharFormat F = Frag.charFormat();
    const QString Href = F.isAnchor() ? F.anchorHref() : QString();
    if (Href != Link) {
      if (!Link.isEmpty()) FOut += "}}}";
      if (!Href.isEmpty()) {
        FOut += "{\\field{\\*\\fldinst{HYPERLINK \"";
        Text(Href);
        FOut += "\"}}{\\fldrslt{";
      }
      Link = Href;
    }
    if (F.isImageFormat()) {
      for (int I = 0; I < Frag.length(); I++) WritePicture(F.toImageFormat());
      continue;
    }
    FOut += '{';
    WriteCharFormat(F);
    Text(Frag.text());
    FOut += '}';
  }
  if (!Link.isEmpty()) FOut += "}}}";
}

void TRtfWriter::WriteBlock(const QTextBlock& Block, bool InTable, const char* End) {
  const QTextBlockFormat F = Block.blockFormat();
  Word("\\pard");
  if (InTable) Word("\\intbl");
  const Qt::Alignment A = F.alignment() & Qt::AlignHorizontal_Mask;
  if (A & Qt::AlignRight) Word("\\qr");
  else if (A & Qt::AlignHCenter) Word("\\qc");
  else if (A & Qt::AlignJustify) Word("\\qj");
  else Word("\\ql");
  QTextList* List = Block.textList();
  const int Level = List ? std::clamp(List->format().indent(), 1, 9) - 1 : 0;
  const double ListIndent = List ? (Level + 1) * kListIndentPixels : 0;
  if (F.leftMargin() + ListIndent != 0) Word("\\li", Twips(F.leftMargin() + ListIndent));
  if (F.rightMargin() != 0) Word("\\ri", Twips(F.rightMargin()));
  if (List) Word("\\fi", -360);
  else if (F.textIndent() != 0) Word("\\fi", Twips(F.textIndent()));
  if (F.topMargin() != 0) Word("\\sb", Twips(F.topMargin()));
  if (F.bottomMargin() != 0) Word("\\sa", Twips(F.bottomMargin()));
  switch (F.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
      Word("\\sl", std::lround(F.lineHeight() * 240 / 100));
      Word("\\slmult1");
      break;
    case QTextBlockFormat::FixedHeight: Word("\\sl", -Twips(F.lineHeight())); Word("\\slmult0"); break;
    case QTextBlockFormat::MinimumHeight: Word("\\sl", Twips(F.lineHeight())); Word("\\slmult0"); break;
    default: break;
  }
  for (const QTextOption::Tab& Tab : F.tabPositions()) {
    if (Tab.type == QTextOption::RightTab) Word("\\tqr");
    if (Tab.type == QTextOption::CenterTab) Word("\\tqc");
    if (Tab.type == QTextOption::DelimiterTab) Word("\\tqdec");
    Word("\\tx", Twips(Tab.position));
  }
  if (F.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) Word("\\pagebb");
  if (List) {
    Word("\\ls", ListNumber(List));
    Word("\\ilvl", Level);
    const TListLevelCode Code = LevelCodeOfStyle(List->format().style());
    FOut += "{\\listtext\\pard\\plain ";
    Text(Code.Bullet ? QString(QChar(Code.Bullet)) : List->itemText(Block));
    FOut += "\\tab}";
  }
  if (FOut.back() != '}') FOut += ' ';
  WriteRuns(Block);
  FOut += End;
  FOut += "\r\n";
}

void TRtfWriter::WriteTable(const QTextTable* Table) {
  const QTextTableFormat Format = Table->format();
  const int Cols = Table->columns();
  const double TextWidth = TwipsToPixels(FPage.TextWidth());
  const QList<QTextLength> Constraints = Format.columnWidthConstraints();
  std::vector<int> Right;
  int X = 0;
  for (int C = 0; C < Cols; C++) {
    double W = TextWidth / Cols;
    if (C < Constraints.size() && Constraints[C].type() != QTextLength::VariableLength)
      W = Constraints[C].value(TextWidth);
    X += std::max(Twips(W), 15);
    Right.push_back(X);
  }
  const int Border = Format.border() > 0 ? std::max(Twips(Format.border()), 1) : 0;
  for (int R = 0; R < Table->rows(); R++) {
    Word("\\trowd\\trgaph", Twips(Format.cellPadding()));
    for (int C = 0; C < Cols; C++) {
      if (Border > 0)
        for (const char* Side : {"\\clbrdrt", "\\clbrdrl", "\\clbrdrb", "\\clbrdrr"}) {
          Word(Side);
          Word("\\brdrs\\brdrw", Border);
        }
      Word("\\cellx", Right[C]);
    }
    FOut += "\r\n";
    for (int C = 0; C < Cols; C++) {
      const QTextTableCell Cell = Table->cellAt(R, C);
      if (Cell.row() != R || Cell.column() != C) {
        FOut += "\\pard\\intbl\\cell\r\n";  // covered by a spanning cell
        continue;
      }
      std::vector<QTextBlock> Blocks;
      for (auto It = Cell.begin(); !It.atEnd(); ++It) {
        if (It.currentBlock().isValid()) Blocks.push_back(It.currentBlock());
        else if (const QTextFrame* Inner = It.currentFrame())
          for (QTextBlock B = Inner->firstCursorPosition().block();
               B.isValid() && B.position() < Inner->lastPosition(); B = B.next())
            Blocks.push_back(B);
      }
      if (Blocks.empty()) FOut += "\\pard\\intbl\\cell\r\n";
      for (size_t I = 0; I < Blocks.size(); I++)
        WriteBlock(Blocks[I], true, I + 1 == Blocks.size() ? "\\cell" : "\\par");
    }
    FOut += "\\row\r\n";
  }
}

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
  Body.swap(FOut);
  FOut += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl";
  for (size_t I = 0; I < FFonts.size(); I++) {
    Word("{\\f", static_cast<long long>(I));
    FOut += "\\fnil\\fcharset0 ";
    Text(FFonts[I]);
    FOut += ";}";
  }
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
      const TListLevelCode Code = LevelCodeOfStyle(FLists[I]->format().style());
      FOut += "{\\list\\listtemplateid";
      FOut += std::to_string(I + 1);
      for (int L = 0; L < 9; L++) {
        Word("{\\listlevel\\levelnfc", Code.Nfc);
        Word("\\levelnfcn", Code.Nfc);
        FOut += "\\leveljc0\\levelstartat1{\\leveltext";
        if (Code.Bullet) {
          FOut += "\\'01";
          Text(QString(QChar(Code.Bullet)));
          FOut += ";}{\\levelnumbers;}";
        } else {
          FOut += "\\'02\\'0";
          FOut += static_cast<char>('0' + L);
          FOut += ".;}{\\levelnumbers\\'01;}";
        }
        Word("\\fi", -360);
        Word("\\li", Twips((L + 1) * kListIndentPixels));
        FOut += '}';
      }
      Word("\\listid", static_cast<long long>(I + 1));
      FOut += '}';
    }
    FOut += "}\r\n{\\*\\listoverridetable";
    for (size_t I = 0; I < FLists.size(); I++) {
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
  FOut += "\r\n";
  FOut += Body;
  FOut += "}\r\n";
  return std::move(FOut);
}

QByteArray TRtfWriter::Write() {
  FontIndex(FDoc.defaultFont().family());  // \deff0
  WriteFrame(FDoc.rootFrame(), false);
  const std::string All = Header();
  return QByteArray(All.data(), static_cast<qsizetype>(All.size()));
}

}  // namespace

QByteArray WriteRtf(const QTextDocument& Doc, const TPageSetup& Page) {
  return TRtfWriter(Doc, Page).Write();
}

}  // namespace kv::ui::wp
