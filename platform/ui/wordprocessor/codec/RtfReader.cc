/*
 * Turns the keywords and characters decoded by TRtfParser into the paragraphs, tables, lists,
 * pictures and links of a QTextDocument. ReadRtf binds a builder to a parser, feeds the data, then
 * finishes the parser and after it the builder. Formatting lives on a stack that follows the
 * groups, text gathers in a pending run, and a paragraph gets its block format only when it ends.
 * Moving to the next cell or row waits until more content arrives, so EnterParagraph has to run
 * before anything is inserted at the cursor. A header or footer is read by a second builder, to
 * which the first hands its callbacks until the group closes.
 */
#include "platform/ui/wordprocessor/codec/RtfReader.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfLimits.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/codec/RtfParser.h"

namespace kv::ui::wp {
namespace {

// The range is symmetric, so a clamped value can be negated without overflow, as ApplyBlockFormat
// does with a negative line spacing.
int32_t ClampTwips(int32_t V) { return std::clamp(V, -kMaxTwips, kMaxTwips); }

// A header's or footer's text is the body text of its own document.
TRtfDest InPageText(TRtfDest Dest) { return Dest == TRtfDest::PageText ? TRtfDest::Body : Dest; }

// The name under which AddPageText files the text. Any keyword not listed, \header itself
// included, gives "header".
const char* PageTextKind(TRtfKw Kw) {
  switch (Kw) {
    case TRtfKw::headerl: return "headerl";
    case TRtfKw::headerr: return "headerr";
    case TRtfKw::headerf: return "headerf";
    case TRtfKw::footer: return "footer";
    case TRtfKw::footerl: return "footerl";
    case TRtfKw::footerr: return "footerr";
    case TRtfKw::footerf: return "footerf";
    default: return "header";
  }
}

// Paragraph properties in force, in twips where they are lengths. They are copied into each
// subgroup and put back to these defaults by \pard, so a new field needs a default that means "not
// set".
struct TParaState {
  Qt::Alignment Align = Qt::AlignLeft;
  int32_t Li = 0, Ri = 0, Fi = 0, Sb = 0, Sa = 0, Sl = 0;
  bool SlMult = false;
  QList<QTextOption::Tab> Tabs;
  QTextOption::TabType NextTab = QTextOption::LeftTab;
  // QVariantMap keys are strings, so the position is stored as decimal text: a dotted stop at 2880
  // twips is kept as "2880" -> ".".
  QVariantMap Leaders;    // tab position in twips -> leader character
  QChar NextLeader;       // of the next tab stop, null: none
  bool PageBreakBefore = false;
  bool InTable = false;
  int Ls = 0;             // list override number, 0: none
  int Ilvl = 0;
  int PnStyle = 0;        // QTextListFormat::Style of old-style numbering, 0: none
  int PnStart = 1;        // its first number (\pnstart)
  QString PnBefore, PnAfter;  // text before and after its number (\pntxtb, \pntxta)
  int PnLevel = 0;
};

// What a group inherits from the one around it and gives back on closing. State that must outlive
// a group belongs in the builder's own fields instead.
struct TGroupState {
  QTextCharFormat Char;
  TParaState Para;
};

// Collects one picture from \pict until its group closes. PicW and PicH are the size the data
// states, GoalW and GoalH the size wanted in twips, and the scales are percentages. Zero means not
// given.
struct TPicture {
  QString Kind;
  int32_t PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
  QByteArray Data;
  // Kept between calls, because a piece of data may end between the two digits of a byte.
  int HighNibble = -1;    // first hex digit of a byte not yet complete
  bool Full = false;      // data dropped past the limit
};

// One level of a list definition, filled by ListKeyword and OnChars and read by ListFormatOf.
struct TListLevel {
  int Nfc = 0;
  int Start = 1;           // \levelstartat
  std::u16string Text;     // \leveltext: its length, then the text
  bool TextDone = false;   // the text's ';' was read

  // The text without its length character.
  std::u16string_view Template() const {
    // The first character is a count, not text: for the characters 2, 0, '.' the result is 0 and
    // '.'. A count larger than what was read is cut by substr to what is there.
    if (Text.empty()) return {};
    return std::u16string_view(Text).substr(1, Text[0]);
  }
  // The bullet of a bullet level, 0 for numbers.
  char16_t Bullet() const {
    // Only these two codes make a bullet level. The 0 returned for the others sends ListFormatOf
    // down its path for numbers.
    if (Nfc != 23 && Nfc != 255) return 0;
    // Characters below 0x20 are passed over, since in a level text they are placeholders for
    // numbers and not something to show.
    for (const char16_t C : Template())
      if (C >= 0x20) return C;
    return 0;
  }
};

// One cell of a row definition (\cellx ends it).
struct TCellDef {
  // Measured from the table's left edge and not from the previous cell, so edges of different rows
  // can be compared directly.
  int32_t Right = 0;                // right edge in twips
  int VMerge = 0, HMerge = 0;       // 1: first of merged cells, 2: merged with the one above / before
  struct TSide {
    // 0 and -1 differ: 0 is a border that was named and then given no width, while -1 makes \brdrw
    // have no effect.
    int32_t Width = -1;             // twips; -1: no border
    QTextFrameFormat::BorderStyle Style = QTextFrameFormat::BorderStyle_Solid;
    int Color = 0;                  // colour table index, 0: automatic
  } Sides[4];                       // top, left, bottom, right
  int Shading = 0;                  // \clcbpat, 0: none
};

// A cell of the row being filled: where its content goes.
struct TRowCell {
  // Differs from the cell's place in the row as soon as an earlier cell spans several columns.
  int Col = 0;            // grid column of the table cell it shows in
  bool Hidden = false;    // merged into another cell: its content is dropped
};

// Receives the parser's callbacks and writes at FCur. Every method that moves the cursor or
// changes the table's structure first has to flush the pending text, or that text would land in
// the wrong place.
class TDocumentBuilder final : public IRtfContentHandler {
 public:
  TDocumentBuilder(QTextDocument& Doc, TPageSetup& Page) : FDoc(Doc), FPage(Page), FCur(&Doc) {
    // The bottom entry holds the formatting outside all groups and is never popped, so State()
    // always has something to return.
    FStack.emplace_back();
  }
  // The parser needs its handler when constructed, so the builder learns of the parser afterwards.
  // This must happen before any data is fed: fonts and colours are looked up through the pointer.
  void Bind(const TRtfParser& Parser) { FParser = &Parser; }
  void Finish();

  void OnGroupOpen() override {
    if (FPageText) {
      // The header's own group was opened before FPageText existed and is not counted. A close at
      // count zero is therefore the one that ends the header.
      FPageTextGroups++;
      FPageText->OnGroupOpen();
      return;
    }
    // A subgroup starts with a copy of its parent's formatting. Changes made inside it vanish when
    // OnGroupClose pops the copy.
    if (FStack.size() <= static_cast<size_t>(kMaxGroupDepth) + 1) FStack.push_back(FStack.back());
  }
  void OnGroupClose(TRtfDest Closed, TRtfDest Now) override;
  void OnKeyword(TRtfKw Kw, bool HasParam, int32_t Param, TRtfDest Dest) override;
  void OnChars(std::u16string_view Text, TRtfDest Dest) override;
  void OnPictData(std::string_view Bytes, bool Binary) override;

 private:
  TGroupState& State() { return FStack.back(); }
  QTextCharFormat& Char() { return State().Char; }
  TParaState& Para() { return State().Para; }

  void Flush();
  void AddText(QStringView Text);
  void EnterParagraph(bool ForceTable = false);
  void EndParagraph();
  void BeginRow();
  int AddEdge(int32_t Right);
  void ApplyCellFormat(const QTextTableCell& Cell, const TCellDef& Def);
  void MoveToCell();
  void LeaveTable();
  void ApplyTableFormat();
  void ApplyBlockFormat();
  QTextListFormat ListFormatOf(const TParaState& P) const;
  void CellKeyword(TRtfKw Kw, bool HasParam, int32_t Param);
  void BeginPageText(TRtfKw Kw);
  void EndPageText();
  void CharKeyword(TRtfKw Kw, bool HasParam, int32_t Param);
  void ParaKeyword(TRtfKw Kw, bool HasParam, int32_t Param);
  void ListKeyword(TRtfKw Kw, int32_t Param, TRtfDest Dest);
  void PictKeyword(TRtfKw Kw, bool HasParam, int32_t Param);
  void InsertPicture();
  QColor ColorAt(int32_t Index, bool& Valid) const;
  void BeginHyperlink();

  QTextDocument& FDoc;
  TPageSetup& FPage;
  const TRtfParser* FParser = nullptr;
  QTextCursor FCur;
  // Character and paragraph formatting of the open groups, the innermost last; never empty.
  std::vector<TGroupState> FStack;
  QString FPending;                    // text not yet inserted
  QTextCharFormat FPendingFormat;      // its format
  bool FPageBreakNext = false;         // \page: the next paragraph starts a page
  // Tells BeginRow and Finish that the empty block at the cursor exists only because \par opened
  // it, so that it may be removed.
  bool FEndedWithPar = false;          // nothing since the last \par
  bool FBlockHasContent = false;
  // Tables. A table's columns are the union of the cell edges of all its
  // rows, so a cell spans every column between its edges.
  QPointer<QTextTable> FTable;         // the table being read, if any
  // Strictly ascending, with one entry for each table column once the table exists. AddEdge
  // changes the list and the table together to keep it so.
  std::vector<int32_t> FEdges;         // right edges of the table's columns, ascending
  int FRow = 0;                        // row being filled
  // Holds one entry for every cell the file names, hidden ones too, so FCell can simply count
  // \cell keywords.
  std::vector<TRowCell> FRowCells;     // its cells in RTF order
  int FCell = 0;                       // the cell being filled
  // Both ends are only noted when \cell or \row is read. EnterParagraph acts on them when more
  // content comes.
  bool FCellEnded = false, FRowEnded = false, FTableFormatSet = false;
  bool FWidthsKnown = false;           // rows defined their cells' edges
  // Counts cells over all tables this builder reads and is not reset between them, which makes
  // kMaxTableCells a limit for the whole document.
  int FCells = 0;
  // Kept after the row ends: a following row without a \trowd of its own is laid out by the same
  // definition.
  std::vector<TCellDef> FRowDef;       // cells of the current row definition
  TCellDef FNextCell;                  // the cell being defined
  int FBorderSide = -1;                // side of FNextCell whose border is being defined
  int32_t FRowGap = 108;
  QTextDocument FHidden;               // takes the content of merged-away cells
  // Headers and footers: read by a builder of their own document
  std::unique_ptr<TDocumentBuilder> FPageText;
  int FPageTextGroups = 0;             // groups open inside the header or footer
  TPageSetup FPageTextSetup;           // what a header says of the page: not used
  std::unique_ptr<QTextDocument> FDroppedPageText;
  // Lists
  std::map<int, std::vector<TListLevel>> FListDefs;
  std::vector<TListLevel> FCurLevels;
  bool FLevelText = false;
  std::map<int, int> FOverrides;       // \ls -> \listid
  // The \listid of the override being read, waiting for the \ls that names it.
  int FOverrideList = 0;
  // Qt deletes a list whose last paragraph leaves it, so the map must not keep it alive.
  std::map<std::pair<int, int>, QPointer<QTextList>> FLists;
  // Old-style numbering is gathered here and not in Para(), because the \pn group's own paragraph
  // state is popped when it closes.
  int FPnStyle = 0, FPnLevel = 0, FPnStart = 1;
  QString FPnBefore, FPnAfter;
  QString* FPnText = nullptr;          // FPnBefore or FPnAfter while its group is read
  // Fields and pictures
  QString FFieldInst;
  TPicture FPict;
  int FPictures = 0;
  int64_t FPictureBytes = 0;
};

QColor TDocumentBuilder::ColorAt(int32_t Index, bool& Valid) const {
  const auto& Colors = FParser->Colors();
  // Entry 0 and entries without components mean the automatic colour, for which callers clear a
  // property or use black. The range is tested before the table is indexed, so an index from the
  // file can be passed in unchecked.
  Valid = Index > 0 && Index < static_cast<int32_t>(Colors.size()) && !Colors[Index].Auto;
  if (!Valid) return QColor();
  const TRtfColor& C = Colors[Index];
  return QColor(C.Red, C.Green, C.Blue);
}

void TDocumentBuilder::Flush() {
  // With nothing pending FPendingFormat may be stale, so it is not looked at.
  if (FPending.isEmpty()) return;
  FCur.insertText(FPending, FPendingFormat);
  FPending.clear();
}

void TDocumentBuilder::AddText(QStringView Text) {
  // Comes first because it may move the cursor to another cell, flushing the older text into the
  // cell it belongs to before the new text is appended.
  EnterParagraph();
  // Text of equal format is joined into one insertion however many pieces the parser delivers. A
  // change of format ends the run.
  if (!FPending.isEmpty() && FPendingFormat != Char()) Flush();
  FPendingFormat = Char();
  FPending.append(Text);
  FBlockHasContent = true;
  FEndedWithPar = false;
}

void TDocumentBuilder::OnChars(std::u16string_view Text, TRtfDest Dest) {
  if (FPageText) {
    FPageText->OnChars(Text, InPageText(Dest));
    return;
  }
  switch (Dest) {
    case TRtfDest::Body:
    case TRtfDest::FieldResult: {
      QString Clean;
      Clean.reserve(static_cast<qsizetype>(Text.size()));
      // Control characters are dropped, which leaves line and paragraph breaks to come from
      // keywords alone. Text with nothing else in it does not even enter a paragraph, so stray
      // line ends start no table row.
      for (const char16_t C : Text)
        if (C >= 0x20 || C == u'\t') Clean.append(QChar(C));
      if (!Clean.isEmpty()) AddText(Clean);
      return;
    }
    case TRtfDest::FieldInst:
      // A piece that would pass the limit is left out whole, and what was gathered before it
      // stays.
      if (FFieldInst.size() + static_cast<qsizetype>(Text.size()) <= kMaxFieldInstruction)
        FFieldInst.append(QStringView(Text.data(), static_cast<qsizetype>(Text.size())));
      return;
    case TRtfDest::Pn:
      // The length is tested before appending, so the last piece may carry the text past 32
      // characters.
      if (FPnText && FPnText->size() < 32) FPnText->append(QStringView(Text.data(), static_cast<qsizetype>(Text.size())));
      return;
    case TRtfDest::ListTable:
      // Once a level's text is complete, later characters of the same level, such as those of its
      // number positions, are ignored.
      if (FLevelText && !FCurLevels.empty() && !FCurLevels.back().TextDone) {
        TListLevel& L = FCurLevels.back();
        for (const char16_t C : Text) {
          // A ';' ends the text only after the counted characters have arrived. With a count of 3,
          // the stored size has to be 4, the count included; a ';' that comes as the third
          // character is part of the label.
          if (C == u';' && !L.Text.empty() && L.Text.size() > static_cast<size_t>(L.Text[0])) {
            L.TextDone = true;
            break;
          }
          if (L.Text.size() < 256) L.Text.push_back(C);
        }
      }
      return;
    default:
      return;
  }
}

// Where the next content goes: a new table or row, the next cell, or out of
// the table once a paragraph is no longer in one.
void TDocumentBuilder::EnterParagraph(bool ForceTable) {
  // Once the cell limit is reached no paragraph counts as being in a table. The open table is left
  // and the remaining cell text continues as ordinary paragraphs below it.
  const bool WantTable = (Para().InTable || ForceTable) && FCells < kMaxTableCells;
  if (!WantTable) {
    if (FTable) LeaveTable();
    return;
  }
  // Content after a finished row means another row. Had the paragraph not been in a table, the
  // branch above would have left it.
  if (!FTable || FRowEnded) {
    BeginRow();
  } else if (FCellEnded) {
    Flush();
    FCellEnded = false;
    FCell++;
    MoveToCell();
  }
}

// Makes Right (twips) the right edge of a column and gives that column. A new
// edge inside a column splits it: the cells of the rows so far that covered
// it span both halves. At most kMaxTableColumns edges: beyond, the nearest.
int TDocumentBuilder::AddEdge(int32_t Right) {
  // Finds the first edge at or right of the new one. With edges 1440 and 4320, an edge at 2880
  // gives K = 1, and column 1 is split at that point.
  const auto It = std::lower_bound(FEdges.begin(), FEdges.end(), Right);
  const int K = static_cast<int>(It - FEdges.begin());
  if (It != FEdges.end() && *It == Right) return K;
  if (FEdges.size() >= static_cast<size_t>(kMaxTableColumns))
    return std::min(K, static_cast<int>(FEdges.size()) - 1);
  FEdges.insert(It, Right);
  // Before the table exists only the edges are collected. BeginRow then creates it with all its
  // columns at once.
  if (!FTable) return K;
  // The pending text belongs to the cell at the cursor and has to be in place before the columns
  // change.
  Flush();
  // The new column adds one cell to each existing row, and these count towards the limit too.
  FCells += FTable->rows();
  // An edge right of all others lies past the table, so no existing cell has to be split.
  if (K >= FTable->columns()) {
    FTable->appendColumns(1);
    return K;
  }
  // Column K keeps the left part; the new column K + 1 is its right part.
  FTable->insertColumns(K + 1, 1);
  for (int R = 0; R < FTable->rows(); R++) {
    // The same test skips the lower rows of a vertically merged cell, whose right half was already
    // taken in when its first row was handled.
    if (FTable->cellAt(R, K + 1).column() != K + 1) continue;  // a cell spanning the split grew itself
    const QTextTableCell Left = FTable->cellAt(R, K);
    // The left cell's full row span is passed, since only a rectangle of cells can be merged.
    FTable->mergeCells(Left.row(), Left.column(), Left.rowSpan(), Left.columnSpan() + 1);
  }
  return K;
}

// Starts the table or its next row from the row definition: every cell edge a
// column edge, cells spanning the columns between their edges, cells merged
// with the one above or before, each cell's borders and shading.
void TDocumentBuilder::BeginRow() {
  Flush();
  // The cells as they show: one merged with the cell before widens that one.
  std::vector<TCellDef> Shown;
  // Maps every cell of the file to what is shown. For edges 1000, 2000 (merged with the one
  // before) and 3000, the shown cells end at 2000 and 3000 and this holds 0, -1, 1.
  std::vector<int> ShownOf;  // RTF cell -> shown cell, -1: merged away
  for (const TCellDef& D : FRowDef) {
    // A first cell that claims to continue the one before has nothing to join and is kept as a
    // cell of its own.
    if (D.HMerge == 2 && !Shown.empty()) {
      Shown.back().Right = std::max(Shown.back().Right, D.Right);
      ShownOf.push_back(-1);
      continue;
    }
    Shown.push_back(D);
    ShownOf.push_back(static_cast<int>(Shown.size()) - 1);
  }
  if (Shown.empty()) {  // a row without a definition: one cell, more as they come
    Shown.emplace_back();
    // The table's first column is reused where there is one, so a row without a definition does
    // not split the columns of earlier rows.
    Shown.back().Right = FEdges.empty() ? 1440 : FEdges.front();
    ShownOf.push_back(0);
  }
  std::vector<int> EndCol(Shown.size());
  int32_t Prev = 0;
  for (size_t I = 0; I < Shown.size(); I++) {
    // Equal or falling edges from the file are moved on by one twip: 1000, 1000 becomes 1000,
    // 1001. Each cell thus gets a width above zero.
    Shown[I].Right = std::max(Shown[I].Right, Prev + 1);  // edges ascend
    Prev = Shown[I].Right;
    // Edges are added from left to right, so a later insertion lies right of the columns already
    // stored in EndCol and does not shift them.
    EndCol[I] = AddEdge(Shown[I].Right);
  }
  if (!FTable) {
    // A table in QTextDocument always follows a block: the paragraph mark
    // before the table must not leave an empty one behind.
    const QTextBlock Before = FCur.block().previous();
    // A length of 1 is the paragraph separator alone, so the block is empty. The block before must
    // lie outside any table, as a table needs a block after it.
    if (FEndedWithPar && FCur.block().length() == 1 && Before.isValid() &&
        !QTextCursor(Before).currentTable() && !FCur.currentTable())
      FCur.deletePreviousChar();
    QTextTableFormat Format;
    Format.setCellSpacing(0);
    Format.setBorder(0);
    // FEdges was emptied when the last table was left, so these columns come from this row only.
    // Later rows split them or add more.
    FTable = FCur.insertTable(1, static_cast<int>(FEdges.size()), Format);
    FRow = 0;
    // Makes the ApplyTableFormat call below take border and padding from this row. It has to run
    // before ApplyCellFormat, which compares each side with the table's border.
    FTableFormatSet = false;
  } else {
    FTable->appendRows(1);
    FRow++;
  }
  FCells += FTable->columns();
  ApplyTableFormat();
  std::vector<TRowCell> Cells(Shown.size());
  int Start = 0;
  for (size_t I = 0; I < Shown.size(); I++) {
    const int End = EndCol[I];
    // At the column limit several edges can share the last column. If that is column 9 and the
    // cell before took it, Start is 10 and End 9: no column is left and the content is hidden.
    Cells[I] = TRowCell{Start, End < Start};
    if (End < Start) continue;  // no column of its own left
    const int Span = End - Start + 1;
    if (Span > 1) FTable->mergeCells(FRow, Start, 1, Span);
    const QTextTableCell Above = FRow > 0 ? FTable->cellAt(FRow - 1, Start) : QTextTableCell();
    // Joining needs a cell above with the same first column and the same span. Otherwise the cell
    // is shown on its own, because the merged area would not be a rectangle.
    if (Shown[I].VMerge == 2 && Above.isValid() && Above.column() == Start && Above.columnSpan() == Span) {
      // Above.row() is the top row of a cell that may already span several. Starting there, with
      // FRow 2 and a top row of 0, three rows are merged.
      FTable->mergeCells(Above.row(), Start, FRow - Above.row() + 1, Span);
      Cells[I].Hidden = true;
    } else {
      ApplyCellFormat(FTable->cellAt(FRow, Start), Shown[I]);
    }
    Start = End + 1;
  }
  FRowCells.clear();
  // Cells merged into the one before stay in the list as hidden, because the file still sends a
  // \cell for each of them.
  for (const int S : ShownOf) FRowCells.push_back(S < 0 ? TRowCell{0, true} : Cells[static_cast<size_t>(S)]);
  FCell = 0;
  FRowEnded = FCellEnded = false;
  MoveToCell();
}

// Puts the cursor into the cell being filled (the content of a cell merged
// into another goes nowhere, as other readers show it).
void TDocumentBuilder::MoveToCell() {
  // FCell grows by one at a time, so a single added entry is enough to make it valid again.
  if (FCell >= static_cast<int>(FRowCells.size())) {
    // More cells than the row defines: a new column of an inch, or a new
    // paragraph in the last cell once the table has all the columns it may.
    const size_t Before = FEdges.size();
    const int Col = AddEdge((FEdges.empty() ? 0 : FEdges.back()) + 1440);
    // The edge asked for lies beyond the last one and cannot exist already, so an unchanged count
    // means that the column limit was reached.
    if (FEdges.size() == Before) {
      FCur = FTable->cellAt(FRow, Col).lastCursorPosition();
      FCur.insertBlock();
      FRowCells.push_back(TRowCell{Col, false});
      ApplyTableFormat();
      return;
    }
    FRowCells.push_back(TRowCell{Col, false});
    // The added column needs a width constraint of its own, which is why the format is set again.
    ApplyTableFormat();
  }
  const TRowCell& Cell = FRowCells[static_cast<size_t>(FCell)];
  if (Cell.Hidden) {
    // A hidden cell still needs a valid cursor, since text and block formats are written through
    // FCur without further checks. FHidden collects them and is never shown.
    FCur = QTextCursor(&FHidden);
    FCur.movePosition(QTextCursor::End);
    return;
  }
  // The reference into FRowCells is taken after the push_back above, which may have moved the
  // entries.
  FCur = FTable->cellAt(FRow, Cell.Col).firstCursorPosition();
}

void TDocumentBuilder::LeaveTable() {
  // The text still pending belongs to the last cell and must go in before the cursor leaves it.
  Flush();
  FCur = FTable->lastCursorPosition();
  // From the end of the last cell, the next block is the one that follows the table in the
  // document.
  FCur.movePosition(QTextCursor::NextBlock);
  FTable = nullptr;
  // The next table starts with columns of its own. FRowDef is kept, as the definition may be meant
  // for that table's first row.
  FEdges.clear();
  FRowCells.clear();
  FWidthsKnown = false;
}

// Column widths from the edges; border and padding from the first row.
void TDocumentBuilder::ApplyTableFormat() {
  QTextTableFormat Format = FTable->format();
  // Qt takes one constraint per column, so the counts have to match. Without any \cellx the edges
  // are only assumed ones, and Qt is left to choose the widths.
  if (FWidthsKnown && static_cast<int>(FEdges.size()) == FTable->columns()) {
    QList<QTextLength> Widths;
    int32_t Left = 0;
    for (const int32_t X : FEdges) {
      // An edge is a position and a width the distance between two of them: edges 1440 and 4320
      // give widths of 1440 and 2880. Very narrow columns are held at 15 twips.
      Widths.append(QTextLength(QTextLength::FixedLength, TwipsToPixels(std::max(X - Left, 15))));
      Left = std::max(Left, X);
    }
    Format.setColumnWidthConstraints(Widths);
  }
  if (!FTableFormatSet) {
    FTableFormatSet = true;
    int32_t Border = 0;
    // The widest side of any cell in the first row becomes the table's border. Sides without a
    // border have -1 and cannot win over the 0 it starts from.
    for (const TCellDef& D : FRowDef)
      for (const TCellDef::TSide& Side : D.Sides) Border = std::max(Border, Side.Width);
    Format.setBorder(TwipsToPixels(Border));
    if (Border > 0) {
      Format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      Format.setBorderCollapse(true);
    }
    // A negative gap would give a negative padding, so it counts as none.
    Format.setCellPadding(TwipsToPixels(std::clamp(FRowGap, 0, 1440)));
  }
  FTable->setFormat(Format);
}

// A side of a cell that differs from the table's border (width, style or
// colour) is set on the cell; Qt shows such borders only collapsed.
void TDocumentBuilder::ApplyCellFormat(const QTextTableCell& Cell, const TCellDef& Def) {
  QTextTableCellFormat F = Cell.format().toTableCellFormat();
  const QTextTableFormat Table = FTable->format();
  // Without a brush set, the table's border is taken to be black, the same colour a side of
  // automatic colour gets below.
  const QColor TableColor = Table.borderBrush().style() == Qt::NoBrush ? QColor(Qt::black) : Table.borderBrush().color();
  bool Own = false;
  for (int S = 0; S < 4; S++) {
    const TCellDef::TSide& Side = Def.Sides[S];
    // A side without a border becomes width 0 and style none. In a table that has a border it
    // therefore differs and is set on the cell, which switches the border off there.
    const double Width = Side.Width < 0 ? 0 : TwipsToPixels(Side.Width);
    const QTextFrameFormat::BorderStyle Style = Side.Width < 0 ? QTextFrameFormat::BorderStyle_None : Side.Style;
    bool Valid = false;
    const QColor Color = ColorAt(Side.Color, Valid);
    const bool SameStyle = Style == QTextFrameFormat::BorderStyle_Solid ||
                           (Style == QTextFrameFormat::BorderStyle_None && Table.border() == 0);
    // The side agrees with the table and nothing is stored for it. Widths are compared with a
    // tolerance because they are converted from twips as floating-point numbers.
    if (std::abs(Width - Table.border()) < 0.01 && SameStyle && (!Valid || Color == TableColor)) continue;
    Own = true;
    const QBrush Brush(Valid ? Color : QColor(Qt::black));
    switch (S) {
      case 0: F.setTopBorder(Width), F.setTopBorderStyle(Style), F.setTopBorderBrush(Brush); break;
      case 1: F.setLeftBorder(Width), F.setLeftBorderStyle(Style), F.setLeftBorderBrush(Brush); break;
      case 2: F.setBottomBorder(Width), F.setBottomBorderStyle(Style), F.setBottomBorderBrush(Brush); break;
      default: F.setRightBorder(Width), F.setRightBorderStyle(Style), F.setRightBorderBrush(Brush); break;
    }
  }
  bool Valid = false;
  const QColor Shade = ColorAt(Def.Shading, Valid);
  if (Valid) F.setBackground(Shade);
  // Changed on the table as soon as one cell needs it, even where the first row had no border and
  // ApplyTableFormat left it off.
  if (Own && !Table.borderCollapse()) {
    QTextTableFormat T = Table;
    T.setBorderCollapse(true);
    FTable->setFormat(T);
  }
  // The parameter is const and cannot be given a format, so the same cell is fetched again. A cell
  // like the rest of the table is left untouched.
  if (Own || Valid) FTable->cellAt(Cell.row(), Cell.column()).setFormat(F);
}

void TDocumentBuilder::CellKeyword(TRtfKw Kw, bool HasParam, int32_t Param) {
  // Null while no cell side is chosen. Border keywords that then arrive, for example those of a
  // row or a paragraph, change nothing.
  TCellDef::TSide* Side = FBorderSide >= 0 ? &FNextCell.Sides[FBorderSide] : nullptr;
  const auto Style = [&](QTextFrameFormat::BorderStyle S, int32_t Width) {
    if (!Side) return;
    Side->Style = S;
    // The style's default width must not replace one already given: after \brdrs\brdrw30 a further
    // style keyword keeps 30.
    if (Side->Width < 0) Side->Width = Width;
  };
  switch (Kw) {
    case TRtfKw::trowd:
      // A row definition starts from nothing, so borders, merging and shading do not carry over
      // from the row before.
      FRowDef.clear(), FNextCell = TCellDef(), FBorderSide = -1, FRowGap = 108;
      return;
    case TRtfKw::trgaph: FRowGap = ClampTwips(Param); return;
    case TRtfKw::cellx:
      // Cells past the column limit are not recorded, but the resets below still run, so their
      // properties do not leak into a later cell.
      if (FRowDef.size() < static_cast<size_t>(kMaxTableColumns)) {
        // Only here does the cell get its edge: its borders, merging and shading all come before
        // the \cellx that ends it.
        FNextCell.Right = std::clamp(Param, 0, kMaxPaperTwips);
        FRowDef.push_back(FNextCell);
      }
      FNextCell = TCellDef();
      FBorderSide = -1;
      FWidthsKnown = true;
      return;
    case TRtfKw::clbrdrt: FBorderSide = 0; return;
    case TRtfKw::clbrdrl: FBorderSide = 1; return;
    case TRtfKw::clbrdrb: FBorderSide = 2; return;
    case TRtfKw::clbrdrr: FBorderSide = 3; return;
    case TRtfKw::trbrdrt: case TRtfKw::trbrdrl: case TRtfKw::trbrdrb: case TRtfKw::trbrdrr:
    case TRtfKw::trbrdrh: case TRtfKw::trbrdrv:
      FBorderSide = -1;  // the row's own borders: the cells' say what shows
      return;
    case TRtfKw::brdrs: Style(QTextFrameFormat::BorderStyle_Solid, 15); return;
    case TRtfKw::brdrth: Style(QTextFrameFormat::BorderStyle_Solid, 30); return;
    case TRtfKw::brdrdb: Style(QTextFrameFormat::BorderStyle_Double, 45); return;
    case TRtfKw::brdrdot: Style(QTextFrameFormat::BorderStyle_Dotted, 15); return;
    case TRtfKw::brdrdash: Style(QTextFrameFormat::BorderStyle_Dashed, 15); return;
    case TRtfKw::brdrnone: if (Side) Side->Width = -1; return;
    // A width counts only after a style has made the side a border, and \brdrnone takes that back.
    case TRtfKw::brdrw: if (Side && Side->Width >= 0 && HasParam) Side->Width = std::clamp(Param, 0, 150); return;
    case TRtfKw::brdrcf: if (Side) Side->Color = std::max(0, Param); return;
    case TRtfKw::clcbpat: FNextCell.Shading = std::max(0, Param); return;
    case TRtfKw::clvmgf: FNextCell.VMerge = 1; return;
    case TRtfKw::clvmrg: FNextCell.VMerge = 2; return;
    case TRtfKw::clmgf: FNextCell.HMerge = 1; return;
    case TRtfKw::clmrg: FNextCell.HMerge = 2; return;
    default: return;
  }
}

QTextListFormat TDocumentBuilder::ListFormatOf(const TParaState& P) const {
  QTextListFormat Format;
  // No list override, so the numbering comes from an old-style \pn group.
  if (P.Ls <= 0) {
    Format.setStyle(static_cast<QTextListFormat::Style>(P.PnStyle));
    if (Format.style() != QTextListFormat::ListDisc) {
      if (!P.PnBefore.isEmpty()) Format.setNumberPrefix(P.PnBefore);
      // Qt adds "." after a number by itself, so only another suffix is stored. An empty one is
      // stored as well and removes the full stop.
      if (P.PnAfter != QLatin1String(".")) Format.setNumberSuffix(P.PnAfter);
      // The first number is kept in a property of our own, and only when it is not the usual 1.
      if (P.PnStart != 1) Format.setProperty(kListStartProperty, P.PnStart);
    }
    return Format;
  }
  const auto Over = FOverrides.find(P.Ls);
  const int ListId = Over == FOverrides.end() ? -1 : Over->second;
  const auto Def = FListDefs.find(ListId);
  // A list number that leads to no levels still makes the paragraph a list item, shown with a
  // plain disc.
  if (Def == FListDefs.end() || Def->second.empty()) {
    Format.setStyle(QTextListFormat::ListDisc);
    return Format;
  }
  const auto& Levels = Def->second;
  // A paragraph deeper than the definition goes uses its last level: with a single level defined,
  // \ilvl3 is shown like \ilvl0.
  const TListLevel& L = Levels[std::min<size_t>(static_cast<size_t>(P.Ilvl), Levels.size() - 1)];
  const char16_t Bullet = L.Bullet();
  Format.setStyle(ListStyleOfLevel(L.Nfc, Bullet));
  if (Bullet) {
    // Bullets of symbol fonts (private-use characters, the Symbol font's
    // middle dot) are the style's own bullet in any other font.
    const bool FontBullet = (Bullet >= 0xF000 && Bullet <= 0xF0FF) || Bullet == u'\u00B7';
    // The character is stored only if the style's own bullet looks different, which keeps ordinary
    // bullets free of extra properties.
    if (!FontBullet && Bullet != LevelCodeOfStyle(Format.style()).Bullet)
      Format.setProperty(kListBulletProperty, QString(QChar(Bullet)));
  } else {
    // The text around the number placeholder becomes the prefix and suffix, so this is done for
    // numbered levels only.
    SetLabelAffixes(Format, L.Template());
    if (L.Start != 1) Format.setProperty(kListStartProperty, L.Start);
  }
  return Format;
}

void TDocumentBuilder::ApplyBlockFormat() {
  // Called when a paragraph or cell ends and not when it starts, because RTF lets the properties
  // change until then and the last ones count.
  Flush();
  const TParaState& P = Para();
  QTextBlockFormat Format;
  Format.setAlignment(P.Align);
  const bool InList = P.Ls > 0 || P.PnStyle != 0;
  const int Level = P.Ls > 0 ? P.Ilvl : P.PnLevel;
  // Qt indents list items by level on its own, while \li already includes that indent. It is
  // subtracted here so that it does not count twice; level 1 takes off two steps.
  const double ListIndent = InList ? (Level + 1) * kListIndentPixels : 0;
  Format.setLeftMargin(std::max(0.0, TwipsToPixels(P.Li) - ListIndent));
  Format.setRightMargin(std::max(0.0, TwipsToPixels(P.Ri)));
  // In a list the first-line indent makes room for the label, which Qt places itself.
  if (!InList) Format.setTextIndent(TwipsToPixels(P.Fi));
  Format.setTopMargin(std::max(0.0, TwipsToPixels(P.Sb)));
  Format.setBottomMargin(std::max(0.0, TwipsToPixels(P.Sa)));
  // With \slmult the value is in 240ths of a line: 360 gives 150 percent. Otherwise a positive
  // value is the least height and a negative one the exact height. 0 keeps Qt's default.
  if (P.Sl > 0 && P.SlMult)
    Format.setLineHeight(std::clamp(P.Sl * 100.0 / 240.0, 10.0, 1000.0),
                         QTextBlockFormat::ProportionalHeight);
  else if (P.Sl > 0)
    Format.setLineHeight(TwipsToPixels(P.Sl), QTextBlockFormat::MinimumHeight);
  else if (P.Sl < 0)
    Format.setLineHeight(TwipsToPixels(-P.Sl), QTextBlockFormat::FixedHeight);
  if (!P.Tabs.isEmpty()) Format.setTabPositions(P.Tabs);
  if (!P.Leaders.isEmpty()) Format.setProperty(kTabLeadersProperty, P.Leaders);
  if (P.PageBreakBefore || FPageBreakNext)
    Format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  // Used up by one paragraph, so \page may set it only after the paragraph before has been
  // formatted.
  FPageBreakNext = false;
  FCur.setBlockFormat(Format);
  // Lists live in the document: none are made for the content of merged-away cells.
  if (!InList || FCur.document() != &FDoc) return;
  // Items with the same override number and level join one list, so its numbering goes on after
  // ordinary paragraphs in between. Override numbers used here are above 0, which leaves -1 free
  // for old-style numbering.
  const std::pair<int, int> Key(P.Ls > 0 ? P.Ls : -1, Level);
  QPointer<QTextList>& List = FLists[Key];
  // Empty for a new key and also when Qt has deleted the list. In both cases a new list is made
  // from the current block.
  if (List) {
    List->add(FCur.block());
  } else {
    QTextListFormat ListFormat = ListFormatOf(P);
    ListFormat.setIndent(Level + 1);
    List = FCur.createList(ListFormat);
  }
}

void TDocumentBuilder::EndParagraph() {
  // Needed for an empty paragraph too: no text has come that could have opened its table row or
  // moved to its cell.
  EnterParagraph();
  ApplyBlockFormat();
  // The new block stays unformatted until it ends itself. If nothing follows, Finish or BeginRow
  // removes it.
  FCur.insertBlock();
  FBlockHasContent = false;
  FEndedWithPar = true;
}

void TDocumentBuilder::BeginHyperlink() {
  // HYPERLINK "target" [\l "anchor"]; other fields show their result only.
  const QString Inst = FFieldInst.trimmed();
  // Emptied before any return, so an instruction can serve only the result that follows it.
  FFieldInst.clear();
  if (!Inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return;
  // Splitting at the quotes puts quoted text at the odd places: ' "page"' gives a space, then
  // page, then an empty part. A target without quotes is taken as all that follows the keyword.
  const QStringList Parts = Inst.mid(9).split(QLatin1Char('"'));
  QString Target = Parts.size() >= 2 ? Parts[1] : Inst.mid(9).trimmed();
  const int Local = Inst.indexOf(QLatin1String("\\l"));
  // An empty target followed by an anchor is a place in this document: HYPERLINK "" \l "top"
  // becomes "#top".
  if (Local >= 0 && Parts.size() >= 4 && Target.isEmpty()) Target = QLatin1Char('#') + Parts[3];
  if (Local >= 0 && Parts.size() >= 4 && Parts[0].contains(QLatin1String("\\l")))
    Target = QLatin1Char('#') + Parts[1];
  if (Target.isEmpty()) return;
  // Set on the formatting of the group that holds the result, so the link ends when that group
  // closes.
  Char().setAnchor(true);
  Char().setAnchorHref(Target);
}

void TDocumentBuilder::OnGroupClose(TRtfDest Closed, TRtfDest Now) {
  if (FPageText) {
    if (FPageTextGroups > 0) {
      FPageTextGroups--;
      FPageText->OnGroupClose(InPageText(Closed), InPageText(Now));
      return;
    }
    // No return follows: the group was opened on this builder's own stack before the header began
    // and still has to be popped below.
    EndPageText();  // the header's or footer's own group closes
  }
  // Popping comes first, so that a picture is inserted with the formatting around its group and
  // the numbering below is stored in the enclosing group, where it lasts.
  if (FStack.size() > 1) FStack.pop_back();
  // The picture is complete only when its outermost group ends. Closing a subgroup inside it goes
  // from Pict to Pict and does nothing.
  if (Closed == TRtfDest::Pict && Now != TRtfDest::Pict) InsertPicture();
  if (Closed == TRtfDest::Pn && Now != TRtfDest::Pn) {
    Para().PnStyle = FPnStyle;
    Para().PnLevel = FPnLevel;
    Para().PnStart = FPnStart;
    Para().PnBefore = FPnBefore;
    Para().PnAfter = FPnAfter;
    FPnText = nullptr;
  }
  if (Closed == TRtfDest::ListTable) FLevelText = false;
}

void TDocumentBuilder::CharKeyword(TRtfKw Kw, bool HasParam, int32_t Param) {
  QTextCharFormat& F = Char();
  // A toggle without a number switches on, as does any number but 0: \b and \b1 give bold, \b0
  // ends it.
  const bool On = !HasParam || Param != 0;
  bool Valid = false;
  switch (Kw) {
    case TRtfKw::plain: {
      // A link is formatting to Qt but not to RTF, so \plain must not cut it off in the middle of
      // a field's result.
      const bool Anchor = F.isAnchor();
      const QString Href = F.anchorHref();
      F = QTextCharFormat();
      if (Anchor) {
        F.setAnchor(true);
        F.setAnchorHref(Href);
      }
      break;
    }
    case TRtfKw::b: F.setFontWeight(On ? QFont::Bold : QFont::Normal); break;
    case TRtfKw::i: F.setFontItalic(On); break;
    case TRtfKw::ul: case TRtfKw::uld: case TRtfKw::uldb: case TRtfKw::uldash:
    case TRtfKw::ulw: case TRtfKw::ulwave: case TRtfKw::ulth:
      F.setFontUnderline(On);
      break;
    case TRtfKw::ulnone: F.setFontUnderline(false); break;
    case TRtfKw::strike: case TRtfKw::striked: F.setFontStrikeOut(On); break;
    case TRtfKw::caps: F.setFontCapitalization(On ? QFont::AllUppercase : QFont::MixedCase); break;
    case TRtfKw::scaps: F.setFontCapitalization(On ? QFont::SmallCaps : QFont::MixedCase); break;
    case TRtfKw::super: F.setVerticalAlignment(QTextCharFormat::AlignSuperScript); break;
    case TRtfKw::sub: F.setVerticalAlignment(QTextCharFormat::AlignSubScript); break;
    case TRtfKw::nosupersub: F.setVerticalAlignment(QTextCharFormat::AlignNormal); break;
    case TRtfKw::up:  // raised text (half points): shown as superscript
      F.setVerticalAlignment(!HasParam || Param > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
      break;
    case TRtfKw::dn:
      F.setVerticalAlignment(!HasParam || Param > 0 ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
      break;
    case TRtfKw::fs:
      // Sizes come in half points: \fs24 gives 12 points. Without a number the size stays as it
      // was.
      if (HasParam) F.setFontPointSize(std::clamp(Param, 2, 3276) / 2.0);
      break;
    case TRtfKw::f: {
      const auto It = FParser->Fonts().find(Param);
      // For a font missing from the table, or one without a name, the family in force is kept.
      if (It != FParser->Fonts().end() && !It->second.Name.empty())
        F.setFontFamilies(QStringList{QString::fromStdU16String(It->second.Name).trimmed()});
      break;
    }
    case TRtfKw::cf: {
      const QColor C = ColorAt(Param, Valid);
      if (Valid) F.setForeground(C);
      else F.clearForeground();
      break;
    }
    case TRtfKw::cb: case TRtfKw::highlight: case TRtfKw::chcbpat: {
      const QColor C = ColorAt(Param, Valid);
      if (Valid) F.setBackground(C);
      else F.clearBackground();
      break;
    }
    default:
      break;
  }
}

void TDocumentBuilder::ParaKeyword(TRtfKw Kw, bool HasParam, int32_t Param) {
  TParaState& P = Para();
  switch (Kw) {
    case TRtfKw::pard: P = TParaState(); break;
    case TRtfKw::ql: P.Align = Qt::AlignLeft; break;
    case TRtfKw::qr: P.Align = Qt::AlignRight; break;
    case TRtfKw::qc: P.Align = Qt::AlignHCenter; break;
    case TRtfKw::qj: P.Align = Qt::AlignJustify; break;
    case TRtfKw::li: P.Li = ClampTwips(Param); break;
    case TRtfKw::ri: P.Ri = ClampTwips(Param); break;
    case TRtfKw::fi: P.Fi = ClampTwips(Param); break;
    case TRtfKw::sb: P.Sb = ClampTwips(Param); break;
    case TRtfKw::sa: P.Sa = ClampTwips(Param); break;
    case TRtfKw::sl: P.Sl = ClampTwips(Param); break;
    // Unlike the on/off keywords below, this one needs a number: without one it counts as 0.
    case TRtfKw::slmult: P.SlMult = HasParam && Param != 0; break;
    case TRtfKw::tqr: P.NextTab = QTextOption::RightTab; break;
    case TRtfKw::tqc: P.NextTab = QTextOption::CenterTab; break;
    case TRtfKw::tqdec: P.NextTab = QTextOption::DelimiterTab; break;
    // Alignment and leader come before the stop they describe and are held until \tx:
    // \tqr\tldot\tx2880 makes a right-aligned stop with dots.
    case TRtfKw::tldot: P.NextLeader = u'.'; break;
    case TRtfKw::tlhyph: P.NextLeader = u'-'; break;
    case TRtfKw::tlul: P.NextLeader = u'_'; break;
    case TRtfKw::tleq: P.NextLeader = u'='; break;
    case TRtfKw::tlth: P.NextLeader = u't'; break;
    case TRtfKw::tlmdot: P.NextLeader = u'm'; break;
    case TRtfKw::tx:
      if (P.Tabs.size() < 64) {
        const int32_t At = std::clamp(Param, 0, kMaxTwips);
        QTextOption::Tab Tab(TwipsToPixels(At), P.NextTab);
        // Qt aligns a decimal tab on a character it has to be told, here the full stop.
        if (P.NextTab == QTextOption::DelimiterTab) Tab.delimiter = QLatin1Char('.');
        // A stop named again (some writers repeat a style's stops) replaces the first.
        P.Tabs.removeIf([&](const QTextOption::Tab& T) { return T.position == Tab.position; });
        P.Tabs.append(Tab);
        // The earlier leader goes together with the stop it belonged to, even if the new stop has
        // none.
        P.Leaders.remove(QString::number(At));
        if (!P.NextLeader.isNull()) P.Leaders.insert(QString::number(At), QString(P.NextLeader));
      }
      // Reset also when the stop was refused because of the limit, so its alignment cannot pass to
      // a later stop.
      P.NextTab = QTextOption::LeftTab;
      P.NextLeader = QChar();
      break;
    case TRtfKw::pagebb: P.PageBreakBefore = !HasParam || Param != 0; break;
    case TRtfKw::intbl: P.InTable = !HasParam || Param != 0; break;
    // The nesting depth is reduced to in or out: cells of nested tables are read as cells of the
    // one table being filled.
    case TRtfKw::itap: P.InTable = Param > 0; break;
    case TRtfKw::ls: P.Ls = std::max(0, Param); break;
    // Kept within nine levels; the value is also used as an index in ListFormatOf and therefore
    // must not be negative.
    case TRtfKw::ilvl: P.Ilvl = std::clamp(Param, 0, 8); break;
    default: break;
  }
}

void TDocumentBuilder::ListKeyword(TRtfKw Kw, int32_t Param, TRtfDest Dest) {
  if (Dest == TRtfDest::ListTable) {
    switch (Kw) {
      // Starts the next definition with no levels, since the array is shared by all lists being
      // read.
      case TRtfKw::list: FCurLevels.clear(); break;
      case TRtfKw::listlevel:
        if (FCurLevels.size() < 9) FCurLevels.emplace_back();
        FLevelText = false;
        break;
      case TRtfKw::levelnfc: case TRtfKw::levelnfcn:
        if (!FCurLevels.empty()) FCurLevels.back().Nfc = Param;
        break;
      case TRtfKw::levelstartat:
        if (!FCurLevels.empty()) FCurLevels.back().Start = std::clamp(Param, 0, 32767);
        break;
      case TRtfKw::leveltext: FLevelText = true; break;
      case TRtfKw::listid:
        // The levels are filed under the list's number by copying, so they have to be read before
        // \listid.
        if (FListDefs.size() < static_cast<size_t>(kMaxLists)) FListDefs[Param] = FCurLevels;
        break;
      default: break;
    }
  } else if (Dest == TRtfDest::ListOverrideTable) {
    switch (Kw) {
      case TRtfKw::listoverride: FOverrideList = 0; break;
      case TRtfKw::listid: FOverrideList = Param; break;
      case TRtfKw::ls:
        // Pairs the override with the \listid read before it. If none came, the 0 set by
        // \listoverride is stored.
        if (FOverrides.size() < static_cast<size_t>(kMaxLists)) FOverrides[Param] = FOverrideList;
        break;
      default: break;
    }
  } else if (Dest == TRtfDest::Pn) {
    switch (Kw) {
      // Leaves no start number or surrounding text from the previous numbered paragraph.
      case TRtfKw::pn: FPnStart = 1, FPnBefore.clear(), FPnAfter.clear(), FPnText = nullptr; break;
      case TRtfKw::pnstart: FPnStart = std::clamp(Param, 0, 32767); break;
      // Sends the characters that follow into the text before the number, until another keyword
      // redirects them or the \pn group closes.
      case TRtfKw::pntxtb: FPnText = &FPnBefore; break;
      case TRtfKw::pntxta: FPnText = &FPnAfter; break;
      case TRtfKw::pnlvlblt: FPnStyle = QTextListFormat::ListDisc, FPnLevel = 0; break;
      case TRtfKw::pnlvlbody: FPnStyle = QTextListFormat::ListDecimal, FPnLevel = 0; break;
      case TRtfKw::pnlvl:
        FPnStyle = QTextListFormat::ListDecimal;
        // RTF counts these levels from 1 and the builder from 0, so \pnlvl1 is level 0.
        FPnLevel = std::clamp(Param - 1, 0, 8);
        break;
      case TRtfKw::pndec: FPnStyle = QTextListFormat::ListDecimal; break;
      case TRtfKw::pnlcltr: FPnStyle = QTextListFormat::ListLowerAlpha; break;
      case TRtfKw::pnucltr: FPnStyle = QTextListFormat::ListUpperAlpha; break;
      case TRtfKw::pnlcrm: FPnStyle = QTextListFormat::ListLowerRoman; break;
      case TRtfKw::pnucrm: FPnStyle = QTextListFormat::ListUpperRoman; break;
      default: break;
    }
  }
}

void TDocumentBuilder::PictKeyword(TRtfKw Kw, bool HasParam, int32_t Param) {
  const int32_t Twips = std::clamp(Param, 0, kMaxPaperTwips);
  switch (Kw) {
    // Discards whatever an earlier picture left, so sizes, scales and half-read bytes do not carry
    // over.
    case TRtfKw::pict: FPict = TPicture(); break;
    case TRtfKw::pngblip: FPict.Kind = QStringLiteral("pngblip"); break;
    case TRtfKw::jpegblip: FPict.Kind = QStringLiteral("jpegblip"); break;
    case TRtfKw::emfblip: FPict.Kind = QStringLiteral("emfblip"); break;
    case TRtfKw::macpict: FPict.Kind = QStringLiteral("macpict"); break;
    case TRtfKw::wmetafile: case TRtfKw::dibitmap: case TRtfKw::wbitmap: case TRtfKw::pmmetafile: {
      const char* Name = Kw == TRtfKw::wmetafile ? "wmetafile"
                         : Kw == TRtfKw::dibitmap ? "dibitmap"
                         : Kw == TRtfKw::wbitmap  ? "wbitmap"
                                                  : "pmmetafile";
      // The number is part of the kind: \wmetafile8 is kept as "wmetafile8", the form
      // InsertPicture also falls back to.
      FPict.Kind = QLatin1String(Name) + (HasParam ? QString::number(Param) : QString());
      break;
    }
    case TRtfKw::picw: FPict.PicW = std::clamp(Param, 0, 100000); break;
    case TRtfKw::pich: FPict.PicH = std::clamp(Param, 0, 100000); break;
    case TRtfKw::picwgoal: FPict.GoalW = Twips; break;
    case TRtfKw::pichgoal: FPict.GoalH = Twips; break;
    // The lower limit of 1 percent keeps a scale of 0 from giving a picture without size.
    case TRtfKw::picscalex: FPict.ScaleX = std::clamp(Param, 1, 1000); break;
    case TRtfKw::picscaley: FPict.ScaleY = std::clamp(Param, 1, 1000); break;
    default: break;
  }
}

void TDocumentBuilder::OnPictData(std::string_view Bytes, bool Binary) {
  if (FPageText) {
    FPageText->OnPictData(Bytes, Binary);
    return;
  }
  const auto Room = [&] {
    // Two limits apply, one for this picture and one for all pictures of this builder together.
    return FPict.Data.size() < kMaxPictureBytes && FPictureBytes < kMaxAllPictureBytes;
  };
  if (Binary) {
    // Takes as much as both limits allow. Once a limit is used up this can be zero, and the tests
    // below keep such a value from being appended or counted.
    const auto Take = static_cast<qsizetype>(
        std::min<int64_t>(static_cast<int64_t>(Bytes.size()),
                          std::min<int64_t>(kMaxPictureBytes - FPict.Data.size(),
                                            kMaxAllPictureBytes - FPictureBytes)));
    if (Take > 0) FPict.Data.append(Bytes.data(), Take);
    FPictureBytes += std::max<qsizetype>(Take, 0);
    // Marks the picture as cut. InsertPicture then leaves it out, as incomplete data would not
    // show properly.
    if (Take < static_cast<qsizetype>(Bytes.size())) FPict.Full = true;
    return;
  }
  for (const char C : Bytes) {
    int V;
    if (C >= '0' && C <= '9') V = C - '0';
    else if (C >= 'a' && C <= 'f') V = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F') V = C - 'A' + 10;
    else continue;
    if (FPict.HighNibble < 0) {
      FPict.HighNibble = V;
      continue;
    }
    if (Room()) {
      // The digits 4 and D arrive as 4 and 13 and give 4 * 16 + 13 = 77.
      FPict.Data.append(static_cast<char>(FPict.HighNibble * 16 + V));
      FPictureBytes++;
    } else {
      FPict.Full = true;
    }
    // Also cleared when the byte was dropped, so the digits stay paired.
    FPict.HighNibble = -1;
  }
}

void TDocumentBuilder::InsertPicture() {
  TPicture Pict = std::move(FPict);
  // The moved-from picture is put back to its defaults, ready for the next one even if this one is
  // rejected below.
  FPict = TPicture();
  if (Pict.Data.isEmpty() || Pict.Full || FPictures >= kMaxPictures) return;
  FPictures++;
  // The data itself is asked when no keyword named a kind, and the metafile kind is the last
  // resort.
  if (Pict.Kind.isEmpty()) Pict.Kind = SniffPictureKind(Pict.Data);
  if (Pict.Kind.isEmpty()) Pict.Kind = QStringLiteral("wmetafile8");
  const bool Bitmap = Pict.Kind == QLatin1String("pngblip") || Pict.Kind == QLatin1String("jpegblip");
  QSize Pixels;
  if (Pict.PicW > 0 && Pict.PicH > 0) Pixels = QSize(Pict.PicW, Pict.PicH);
  QSizeF Shown;
  // The wanted size goes first. A bitmap without one falls back to its pixel size; for other kinds
  // the size stays invalid and AddPicture receives their stated dimensions separately.
  if (Pict.GoalW > 0 && Pict.GoalH > 0)
    Shown = QSizeF(TwipsToPixels(Pict.GoalW), TwipsToPixels(Pict.GoalH));
  else if (Bitmap && Pixels.isValid())
    Shown = QSizeF(Pixels);
  if (Shown.isValid())
    Shown = QSizeF(Shown.width() * Pict.ScaleX / 100.0, Shown.height() * Pict.ScaleY / 100.0);
  const QTextImageFormat Format =
      AddPicture(FDoc, Pict.Data, Pict.Kind, Shown, Bitmap ? QSize() : Pixels);
  // Selects the right cell before the image goes in, and the flush then puts the text read earlier
  // in front of it.
  EnterParagraph();
  Flush();
  QTextImageFormat Shows = Format;
  // The image brings its own format instead of Char(), so a link around it has to be copied over.
  if (Char().isAnchor()) {
    Shows.setAnchor(true);
    Shows.setAnchorHref(Char().anchorHref());
  }
  FCur.insertImage(Shows);
  FBlockHasContent = true;
  FEndedWithPar = false;
}

void TDocumentBuilder::OnKeyword(TRtfKw Kw, bool HasParam, int32_t Param, TRtfDest Dest) {
  if (FPageText) {
    // PageText is turned into Body on the way, so the inner builder treats the text as its
    // document and never starts a page text of its own.
    FPageText->OnKeyword(Kw, HasParam, Param, InPageText(Dest));
    return;
  }
  // Reached only by the keyword that opens a header or footer, as the later ones are passed on
  // above.
  if (Dest == TRtfDest::PageText) {
    BeginPageText(Kw);
    return;
  }
  switch (Dest) {
    case TRtfDest::Pict: PictKeyword(Kw, HasParam, Param); return;
    case TRtfDest::ListTable:
    case TRtfDest::ListOverrideTable:
    case TRtfDest::Pn: ListKeyword(Kw, Param, Dest); return;
    // Keywords inside an instruction are formatting of the instruction itself and must not touch
    // the text around it.
    case TRtfDest::FieldInst: return;
    default: break;
  }
  const int32_t Paper = std::clamp(Param, 0, kMaxPaperTwips);
  switch (Kw) {
    case TRtfKw::pict: PictKeyword(Kw, HasParam, Param); return;
    case TRtfKw::field: FFieldInst.clear(); return;
    case TRtfKw::fldrslt: BeginHyperlink(); return;
    case TRtfKw::par: case TRtfKw::sect: EndParagraph(); return;
    // The order matters: EndParagraph clears the flag while formatting the paragraph that ends
    // here, and the break is meant for the one after it.
    case TRtfKw::page: EndParagraph(); FPageBreakNext = true; return;
    // A line separator breaks the line inside the block, so the paragraph keeps one format and one
    // list number.
    case TRtfKw::line: AddText(QString(QChar::LineSeparator)); return;
    case TRtfKw::tab: AddText(u"\t"); return;
    case TRtfKw::cell: case TRtfKw::nestcell:
      // A \cell belongs to a table even where \intbl was left out. It may also be the only sign of
      // an empty cell, which is entered here.
      EnterParagraph(true);
      // There is no table at this point only if the cell limit has been reached.
      if (FTable) {
        ApplyBlockFormat();
        // The cursor stays where it is until more content comes. Otherwise the last \cell of a
        // row, with \row right behind it, would add a cell that the row does not have.
        FCellEnded = true;
      }
      FEndedWithPar = false;
      return;
    case TRtfKw::row: case TRtfKw::nestrow:
      if (FTable) {
        Flush();
        FRowEnded = true;
        // The end of the row covers the end of its last cell, so the next content starts a row and
        // not one more cell.
        FCellEnded = false;
      }
      return;
    case TRtfKw::trowd: case TRtfKw::trgaph: case TRtfKw::cellx: case TRtfKw::clbrdrt:
    case TRtfKw::clbrdrl: case TRtfKw::clbrdrb: case TRtfKw::clbrdrr: case TRtfKw::trbrdrt:
    case TRtfKw::trbrdrl: case TRtfKw::trbrdrb: case TRtfKw::trbrdrr: case TRtfKw::trbrdrh:
    case TRtfKw::trbrdrv: case TRtfKw::brdrs: case TRtfKw::brdrth: case TRtfKw::brdrdb:
    case TRtfKw::brdrdot: case TRtfKw::brdrdash: case TRtfKw::brdrnone: case TRtfKw::brdrw:
    case TRtfKw::brdrcf: case TRtfKw::clcbpat: case TRtfKw::clvmgf: case TRtfKw::clvmrg:
    case TRtfKw::clmgf: case TRtfKw::clmrg:
      CellKeyword(Kw, HasParam, Param);
      return;
    case TRtfKw::paperw: FPage.PaperWidth = Paper; return;
    case TRtfKw::paperh: FPage.PaperHeight = Paper; return;
    case TRtfKw::margl: FPage.MarginLeft = Paper; return;
    case TRtfKw::margr: FPage.MarginRight = Paper; return;
    case TRtfKw::margt: FPage.MarginTop = Paper; return;
    case TRtfKw::margb: FPage.MarginBottom = Paper; return;
    case TRtfKw::headery: FPage.HeaderY = Paper; return;
    case TRtfKw::footery: FPage.FooterY = Paper; return;
    case TRtfKw::landscape: FPage.Landscape = true; return;
    default: break;
  }
  // Both are offered the keyword, and each ignores what it does not know.
  CharKeyword(Kw, HasParam, Param);
  ParaKeyword(Kw, HasParam, Param);
}

// The header or footer is read into a document of its own by a builder that
// knows the lists read so far; a second one of the same kind (a later
// section's) is read and dropped.
void TDocumentBuilder::BeginPageText(TRtfKw Kw) {
  QTextDocument* Text = AddPageText(FDoc, QLatin1String(PageTextKind(Kw)));
  if (!Text) {
    FDroppedPageText = std::make_unique<QTextDocument>();
    // Even an unwanted text needs a document to be read into, so that its groups are followed and
    // its end is found.
    Text = FDroppedPageText.get();
  }
  FPageText = std::make_unique<TDocumentBuilder>(*Text, FPageTextSetup);
  // Fonts and colours come from the one parser, which goes on calling this builder and not the new
  // one.
  FPageText->Bind(*FParser);
  // Copied so that \ls inside the header finds its list. Lists made from these definitions belong
  // to the header's document, so FLists is not shared.
  FPageText->FListDefs = FListDefs;
  FPageText->FOverrides = FOverrides;
  FPageTextGroups = 0;
}

void TDocumentBuilder::EndPageText() {
  FPageText->Finish();
  // The builder goes before the document it writes to, as it holds a reference and cursors into
  // it.
  FPageText.reset();
  FDroppedPageText.reset();
}

void TDocumentBuilder::Finish() {
  if (FPageText) EndPageText();  // cut off by the end of the data
  Flush();
  if (FTable) {
    // With the last cell or row closed the cursor moves out behind the table. Otherwise the data
    // ended inside a cell, whose paragraph still needs its format.
    if (FRowEnded || FCellEnded) LeaveTable();
    else ApplyBlockFormat();
  }
  // Text after the last \par has not been formatted yet. An empty block is passed over, so that it
  // does not become a list item.
  if (FBlockHasContent) ApplyBlockFormat();
  if (FEndedWithPar && !FTable) {
    // The paragraph mark that ends the last paragraph opens no new one.
    const QTextBlock Last = FCur.block();
    const QTextBlock Before = Last.previous();
    // A block behind a table is kept even when empty, because QTextDocument needs one there.
    if (Last.length() == 1 && Before.isValid() && !QTextCursor(Before).currentTable() &&
        Last == FDoc.lastBlock()) {
      FCur.movePosition(QTextCursor::End);
      FCur.deletePreviousChar();
    }
  }
  const auto& Fonts = FParser->Fonts();
  // Looked up at the end, when the font table and \deff have certainly been read. Text that names
  // no font takes this family.
  const auto Default = Fonts.find(FParser->DefaultFont());
  if (Default != Fonts.end() && !Default->second.Name.empty()) {
    QFont Font = FDoc.defaultFont();
    Font.setFamilies(QStringList{QString::fromStdU16String(Default->second.Name).trimmed()});
    FDoc.setDefaultFont(Font);
  }
}

}  // namespace

// Replaces the whole content of Doc, page texts included. Page may be null, and settings the data
// does not mention keep the defaults of TPageSetup.
void ReadRtf(std::string_view Data, QTextDocument& Doc, TPageSetup* Page) {
  TPageSetup Setup;
  const bool Undo = Doc.isUndoRedoEnabled();
  // Recording every insertion would cost memory and let the user undo the loading step by step.
  // The caller's setting is put back at the end.
  Doc.setUndoRedoEnabled(false);
  ClearPageTexts(Doc);
  Doc.clear();
  {
    // Declared before the parser, which keeps a reference to it, and so destroyed after it. The
    // scope ends both before undo is switched on again.
    TDocumentBuilder Builder(Doc, Setup);
    TRtfParser Parser(Builder);
    Builder.Bind(Parser);
    QTextCursor Batch(&Doc);
    // Groups all insertions into one change, so that the document is laid out once and not after
    // each of them.
    Batch.beginEditBlock();
    Parser.Feed(Data);
    Parser.Finish();
    // Follows the parser's Finish, since text the parser still holds has to reach the builder
    // before the last paragraph is closed.
    Builder.Finish();
    Batch.endEditBlock();
  }
  Doc.setUndoRedoEnabled(Undo);
  // Loading counts as the starting state and not as an edit.
  Doc.setModified(false);
  if (Page) *Page = Setup;
}

}  // namespace kv::ui::wp
