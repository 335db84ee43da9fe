// A readable description of a QTextDocument's content and formats as the
// reader sees them (effective font and size, resolved colours), so that two
// documents compare equal exactly when they show and store the same thing.
#pragma once

#include <QCryptographicHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <string>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"

namespace kv::ui::wp::testing {

// Turns a document into plain text, with a line for each paragraph, table and cell, so that tests
// can compare two documents as strings. Dump walks the root frame through DumpFrame, which hands
// paragraphs to DumpBlock and their text runs to DumpChar, then does the same for the page texts.
// Tables are written in place, with DumpCellFormat adding the borders and shading of a cell. The
// remaining helpers look up one paragraph, one character format or the list labels for narrower
// checks. Lengths are rounded to one decimal, so smaller differences do not show.
inline QString Num(double V) { return QString::number(V, 'f', 1); }

// Family and size fall back on the document's default font, so a run that names the default
// outright and one that leaves it unset give the same text.
inline QString DumpChar(const QTextDocument& Doc, const QTextCharFormat& F) {
  QStringList P;
  const QStringList Families = F.fontFamilies().toStringList();
  P << (Families.isEmpty() ? Doc.defaultFont().family() : Families.first());
  // An unset point size reads as 0, hence the test for a positive value.
  P << Num(F.fontPointSize() > 0 ? F.fontPointSize() : Doc.defaultFont().pointSizeF());
  if (F.fontWeight() >= QFont::DemiBold) P << "b";
  if (F.fontItalic()) P << "i";
  if (F.fontUnderline()) P << "u";
  if (F.fontStrikeOut()) P << "s";
  if (F.fontCapitalization() != QFont::MixedCase) P << "caps" + QString::number(F.fontCapitalization());
  if (F.verticalAlignment() != QTextCharFormat::AlignNormal) P << "va" + QString::number(F.verticalAlignment());
  // Colours are tested by property and not by value: text explicitly set to black gives fg#000000,
  // while text with no colour of its own gives nothing.
  if (F.hasProperty(QTextFormat::ForegroundBrush)) P << "fg" + F.foreground().color().name();
  if (F.hasProperty(QTextFormat::BackgroundBrush)) P << "bg" + F.background().color().name();
  if (F.isAnchor()) P << "href=" + F.anchorHref();
  return P.join(',');
}

inline QString DumpBlock(const QTextDocument& Doc, const QTextBlock& B) {
  const QTextBlockFormat F = B.blockFormat();
  // The mask drops the vertical alignment bits, so only left, right, centre or justify is
  // compared.
  QString S = QStringLiteral("P[a%1 l%2 r%3 i%4 t%5 b%6 h%7/%8")
                  .arg(int(F.alignment() & Qt::AlignHorizontal_Mask))
                  .arg(Num(F.leftMargin()), Num(F.rightMargin()), Num(F.textIndent()),
                       Num(F.topMargin()), Num(F.bottomMargin()))
                  .arg(F.lineHeightType())
                  .arg(Num(F.lineHeight()));
  // Leaders are keyed by the tab's position in twips, written as a decimal string. A tab without
  // an entry yields an empty string, so it ends after its type.
  const QVariantMap Leaders = F.property(kTabLeadersProperty).toMap();
  for (const QTextOption::Tab& T : F.tabPositions())
    S += QStringLiteral(" tab%1:%2%3").arg(Num(T.position)).arg(T.type)
             .arg(Leaders.value(QString::number(PixelsToTwips(T.position))).toString());
  if (F.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) S += " pb";
  if (const QTextList* L = B.textList())
    S += QStringLiteral(" list%1/%2:%3").arg(L->format().style()).arg(L->format().indent()).arg(ListItemLabel(*L, B));
  S += "]";
  // A fragment is a stretch of text with one character format. An empty paragraph has none and
  // gives only the bracketed part.
  for (auto It = B.begin(); !It.atEnd(); ++It) {
    const QTextFragment Frag = It.fragment();
    if (Frag.charFormat().isImageFormat()) {
      const QTextImageFormat I = Frag.charFormat().toImageFormat();
      const TPictureData D = PictureData(Doc, I);
      // The first eight hex digits of the MD5 stand for the picture's bytes, which keeps the line
      // short yet shows a change in the data.
      S += QStringLiteral("{img %1 %2 %3x%4 %5}")
               .arg(D.Kind)
               .arg(QString::fromLatin1(QCryptographicHash::hash(D.Bytes, QCryptographicHash::Md5).toHex().left(8)))
               .arg(Num(I.width()), Num(I.height()))
               .arg(I.isAnchor() ? I.anchorHref() : QString());
      // The text of a picture fragment is only a placeholder character, so it is not written.
      continue;
    }
    S += "{" + Frag.text() + "|" + DumpChar(Doc, Frag.charFormat()) + "}";
  }
  return S;
}

// A cell's borders as they show (its own sides, else the table's) and its shading.
inline QString DumpCellFormat(const QTextTable& T, const QTextTableCell& Cell) {
  const QTextTableCellFormat F = Cell.format().toTableCellFormat();
  const QTextTableFormat TF = T.format();
  QString S;
  // Each row holds the width, style and brush property of one side, in the order top, left,
  // bottom, right.
  const int Sides[][3] = {{QTextFormat::TableCellTopBorder, QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellTopBorderBrush},
                          {QTextFormat::TableCellLeftBorder, QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellLeftBorderBrush},
                          {QTextFormat::TableCellBottomBorder, QTextFormat::TableCellBottomBorderStyle, QTextFormat::TableCellBottomBorderBrush},
                          {QTextFormat::TableCellRightBorder, QTextFormat::TableCellRightBorderStyle, QTextFormat::TableCellRightBorderBrush}};
  for (const auto& Side : Sides) {
    // Width, style and brush fall back separately. With a table border of 1, a cell that sets only
    // its bottom to 3 dotted gives b1.0/3 for the other sides and b3.0/1 for the bottom, each
    // followed by its colour.
    double W = F.hasProperty(Side[0]) ? F.doubleProperty(Side[0]) : TF.border();
    const int Style = F.hasProperty(Side[1]) ? F.intProperty(Side[1])
                                             : (TF.border() > 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
    // A side without a style is not drawn, so a width left on it must not count as a difference.
    if (Style == QTextFrameFormat::BorderStyle_None) W = 0;
    const QBrush Brush = F.hasProperty(Side[2]) ? F.brushProperty(Side[2]) : TF.borderBrush();
    S += QStringLiteral(" b%1").arg(Num(W));
    // Style and colour are written only for a visible side. A side with no brush counts as black.
    if (W > 0) S += QStringLiteral("/%1/%2").arg(Style).arg(Brush.style() == Qt::NoBrush ? QColor(Qt::black).name() : Brush.color().name());
  }
  if (F.hasProperty(QTextFormat::BackgroundBrush)) S += " bg" + F.background().color().name();
  return S;
}

// The iterator yields child frames and paragraphs in document order. A child that is not a table
// is walked recursively and leaves no mark of its own.
inline QString DumpFrame(const QTextDocument& Doc, const QTextFrame* Frame) {
  QString S;
  for (auto It = Frame->begin(); !It.atEnd(); ++It) {
    if (const QTextFrame* Child = It.currentFrame()) {
      const auto* T = qobject_cast<const QTextTable*>(Child);
      if (!T) {
        S += DumpFrame(Doc, Child);
        continue;
      }
      const QTextTableFormat F = T->format();
      S += QStringLiteral("T[%1x%2 border%3 pad%4").arg(T->rows()).arg(T->columns())
               .arg(Num(F.border()), Num(F.cellPadding()));
      for (const QTextLength& W : F.columnWidthConstraints()) S += " w" + Num(W.rawValue());
      S += "]\n";
      for (int R = 0; R < T->rows(); R++)
        for (int C = 0; C < T->columns(); C++) {
          // For a covered position cellAt returns the spanning cell, whose row and column are its
          // top left corner. If a cell spans columns 0 and 1, position 1 reports column 0 and is
          // skipped, so each cell is written once.
          const QTextTableCell Cell = T->cellAt(R, C);
          if (Cell.row() != R || Cell.column() != C) continue;  // covered by a spanning cell
          S += QStringLiteral(" cell%1,%2 %3x%4%5:\n").arg(R).arg(C).arg(Cell.rowSpan()).arg(Cell.columnSpan())
                   .arg(DumpCellFormat(*T, Cell));
          for (auto CI = Cell.begin(); !CI.atEnd(); ++CI)
            if (CI.currentBlock().isValid()) S += "  " + DumpBlock(Doc, CI.currentBlock()) + "\n";
        }
    } else if (It.currentBlock().isValid()) {
      S += DumpBlock(Doc, It.currentBlock()) + "\n";
    }
  }
  return S;
}

// The format of the first character of Word in Doc (an empty format when absent).
inline QTextCharFormat CharFormatAt(QTextDocument& Doc, const QString& Word) {
  // The search ignores case and takes the first match, so a word that also occurs earlier in other
  // capitals finds that one.
  const QTextCursor Found = Doc.find(Word);
  if (Found.isNull()) return QTextCharFormat();
  QTextCursor C(&Doc);
  // A cursor's charFormat describes the character before it, so the cursor must stand one past the
  // start of the word.
  C.setPosition(Found.selectionStart() + 1);
  return C.charFormat();
}

// The labels of the list items of Doc in order.
inline QStringList ListLabels(const QTextDocument& Doc) {
  QStringList Labels;
  for (QTextBlock B = Doc.begin(); B.isValid(); B = B.next())
    if (B.textList()) Labels << ListItemLabel(*B.textList(), B);
  return Labels;
}

// The body, then each header and footer.
inline std::string Dump(const QTextDocument& Doc) {
  QString S = DumpFrame(Doc, Doc.rootFrame());
  // The object name heads each page text, which keeps the same words in a header and in a footer
  // apart.
  for (const QTextDocument* Text : PageTexts(Doc)) S += "[" + Text->objectName() + "]\n" + DumpFrame(*Text, Text->rootFrame());
  return S.toStdString();
}

// The paragraph that holds Word.
inline QTextBlock BlockOf(QTextDocument& Doc, const QString& Word) { return Doc.find(Word).block(); }

}  // namespace kv::ui::wp::testing
