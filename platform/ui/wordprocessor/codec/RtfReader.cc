#include "platform/ui/wordprocessor/codec/RtfReader.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfLimits.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/codec/RtfParser.h"

namespace kv::ui::wp {
namespace {

int32_t ClampTwips(int32_t V) { return std::clamp(V, -kMaxTwips, kMaxTwips); }

struct TParaState {
  Qt::Alignment Align = Qt::AlignLeft;
  int32_t Li = 0, Ri = 0, Fi = 0, Sb = 0, Sa = 0, Sl = 0;
  bool SlMult = false;
  QList<QTextOption::Tab> Tabs;
  QTextOption::TabType NextTab = QTextOption::LeftTab;
  bool PageBreakBefore = false;
  bool InTable = false;
  int Ls = 0;             // list override number, 0: none
  int Ilvl = 0;
  int PnStyle = 0;        // QTextListFormat::Style of old-style numbering, 0: none
  int PnLevel = 0;
};

struct TGroupState {
  QTextCharFormat Char;
  TParaState Para;
};

struct TPicture {
  QString Kind;
  int32_t PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
  QByteArray Data;
  int HighNibble = -1;    // first hex digit of a byte not yet complete
  bool Full = false;      // data dropped past the limit
};

struct TListLevel {
  int Nfc = 0;
  char16_t Bullet = 0;
};

class TDocumentBuilder final : public IRtfContentHandler {
 public:
  TDocumentBuilder(QTextDocument& Doc, TPageSetup& Page) : FDoc(Doc), FPage(Page), FCur(&Doc) {
    FStack.emplace_back();
  }
  void Bind(const TRtfParser& Parser) { FParser = &Parser; }
  void Finish();

  void OnGroupOpen() override {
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
  void StartTable();
  void LeaveTable();
  void ApplyRowFormat();
  void ApplyBlockFormat();
  QTextListFormat::Style ListStyleOf(const TParaState& P) const;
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
  std::vector<TGroupState> FStack;
  QString FPending;                    // text not yet inserted
  QTextCharFormat FPendingFormat;      // its format
  bool FPageBreakNext = false;         // \page: the next paragraph starts a page
  bool FEndedWithPar = false;          // nothing since the last \par
  bool FBlockHasContent = false;
  // Tables
  QPointer<QTextTable> FTable;         // the table being read, if any
  int FRow = 0, FCol = 0;
  bool FCellEnded = false, FRowEnded = false, FWidthsSet = false;
  int FCells = 0;
  std::vector<int32_t> FCellX;         // right edges of the row's cells
  int32_t FRowBorder = 0, FRowGap = 108;
  bool FBorderSide = false;
  // Lists
  std::map<int, std::vector<TListLevel>> FListDefs;
  std::vector<TListLevel> FCurLevels;
  bool FLevelText = false;
  std::map<int, int> FOverrides;       // \ls -> \listid
  int FOverrideList = 0;
  // Qt deletes a list whose last paragraph leaves it, so the map must not keep it alive.
  std::map<std::pair<int, int>, QPointer<QTextList>> FLists;
  int FPnStyle = 0, FPnLevel = 0;
  // Fields and pictures
  QString FFieldInst;
  TPicture FPict;
  int FPictures = 0;
  int64_t FPictureBytes = 0;
};

QColor TDocumentBuilder::ColorAt(int32_t Index, bool& Valid) const {
  const auto& Colors = FParser->Colors();
  Valid = Index > 0 && Index < static_cast<int32_t>(Colors.size()) && !Colors[Index].Auto;
  if (!Valid) return QColor();
  const TRtfColor& C = Colors[Index];
  return QColor(C.Red, C.Green, C.Blue);
}

void TDocumentBuilder::Flush() {
  if (FPending.isEmpty()) return;
  FCur.insertText(FPending, FPendingFormat);
  FPending.clear();
}

void TDocumentBuilder::AddText(QStringView Text) {
  EnterParagraph();
  if (!FPending.isEmpty() && FPendingFormat != Char()) Flush();
  FPendingFormat = Char();
  FPending.append(Text);
  FBlockHasContent = true;
  FEndedWithPar = false;
}

void TDocumentBuilder::OnChars(std::u16string_view Text, TRtfDest Dest) {
  switch (Dest) {
    case TRtfDest::Body:
    case TRtfDest::FieldResult: {
      QString Clean;
      Clean.reserve(static_cast<qsizetype>(Text.size()));
      for (const char16_t C : Text)
        if (C >= 0x20 || C == u'\t') Clean.append(QChar(C));
      if (!Clean.isEmpty()) AddText(Clean);
      return;
    }
    case TRtfDest::FieldInst:
      if (FFieldInst.size() + static_cast<qsizetype>(Text.size()) <= kMaxFieldInstruction)
        FFieldInst.append(QStringView(Text.data(), static_cast<qsizetype>(Text.size())));
      return;
    case TRtfDest::ListTable:
      if (FLevelText && !FCurLevels.empty() && FCurLevels.back().Bullet == 0)
        for (const char16_t C : Text)
          if (C >= 0x20 && C != u';') {
            FCurLevels.back().Bullet = C;
            break;
          }
      return;
    default:
      return;
  }
}

// Where the next content goes: a new table, the next row or cell, or out of
// the table once a paragraph is no longer in one.
void TDocumentBuilder::EnterParagraph(bool ForceTable) {
  const bool WantTable = (Para().InTable || ForceTable) && FCells < kMaxTableCells;
  if (!WantTable) {
    if (FTable) LeaveTable();
    return;
  }
  if (!FTable) {
    StartTable();
    return;
  }
  if (FRowEnded) {
    Flush();
    FTable->appendRows(1);
    FRow++;
    FCol = 0;
    FCells += FTable->columns();
    FRowEnded = FCellEnded = false;
    FCur = FTable->cellAt(FRow, 0).firstCursorPosition();
  } else if (FCellEnded) {
    Flush();
    FCellEnded = false;
    if (FCol + 1 >= FTable->columns()) {
      if (FTable->columns() >= kMaxTableColumns) {
        FCur = FTable->cellAt(FRow, FCol).lastCursorPosition();
        FCur.insertBlock();
        return;
      }
      FTable->appendColumns(1);
      FCells += FTable->rows();
    }
    FCol++;
    FCur = FTable->cellAt(FRow, FCol).firstCursorPosition();
  }
}

void TDocumentBuilder::StartTable() {
  Flush();
  // A table in QTextDocument always follows a block: the paragraph mark
  // before the table must not leave an empty one behind.
  const QTextBlock Before = FCur.block().previous();
  if (FEndedWithPar && FCur.block().length() == 1 && Before.isValid() &&
      !QTextCursor(Before).currentTable() && !FCur.currentTable())
    FCur.deletePreviousChar();
  const int Cols = std::clamp(static_cast<int>(FCellX.size()), 1, kMaxTableColumns);
  QTextTableFormat Format;
  Format.setCellSpacing(0);
  Format.setBorder(0);
  FTable = FCur.insertTable(1, Cols, Format);
  FRow = FCol = 0;
  FCellEnded = FRowEnded = FWidthsSet = false;
  FCells += Cols;
  FCur = FTable->cellAt(0, 0).firstCursorPosition();
  ApplyRowFormat();
}

void TDocumentBuilder::LeaveTable() {
  Flush();
  FCur = FTable->lastCursorPosition();
  FCur.movePosition(QTextCursor::NextBlock);
  FTable = nullptr;
}

void TDocumentBuilder::ApplyRowFormat() {
  if (!FTable || FWidthsSet) return;
  QTextTableFormat Format = FTable->format();
  if (static_cast<int>(FCellX.size()) == FTable->columns()) {
    QList<QTextLength> Widths;
    int32_t Left = 0;
    for (const int32_t X : FCellX) {
      Widths.append(QTextLength(QTextLength::FixedLength, TwipsToPixels(std::max(X - Left, 15))));
      Left = std::max(Left, X);
    }
    Format.setColumnWidthConstraints(Widths);
    FWidthsSet = true;
  }
  Format.setBorder(TwipsToPixels(FRowBorder));
  if (FRowBorder > 0) {
    Format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    Format.setBorderCollapse(true);
  }
  Format.setCellPadding(TwipsToPixels(std::clamp(FRowGap, 0, 1440)));
  FTable->setFormat(Format);
}

QTextListFormat::Style TDocumentBuilder::ListStyleOf(const TParaState& P) const {
  if (P.Ls > 0) {
    const auto Over = FOverrides.find(P.Ls);
    const int ListId = Over == FOverrides.end() ? -1 : Over->second;
    const auto Def = FListDefs.find(ListId);
    if (Def == FListDefs.end() || Def->second.empty()) return QTextListFormat::ListDisc;
    const auto& Levels = Def->second;
    const TListLevel& L = Levels[std::min<size_t>(static_cast<size_t>(P.Ilvl), Levels.size() - 1)];
    return ListStyleOfLevel(L.Nfc, L.Bullet);
  }
  return static_cast<QTextListFormat::Style>(P.PnStyle);
}

void TDocumentBuilder::ApplyBlockFormat() {
  Flush();
  const TParaState& P = Para();
  QTextBlockFormat Format;
  Format.setAlignment(P.Align);
  const bool InList = P.Ls > 0 || P.PnStyle != 0;
  const int Level = P.Ls > 0 ? P.Ilvl : P.PnLevel;
  const double ListIndent = InList ? (Level + 1) * kListIndentPixels : 0;
  Format.setLeftMargin(std::max(0.0, TwipsToPixels(P.Li) - ListIndent));
  Format.setRightMargin(std::max(0.0, TwipsToPixels(P.Ri)));
  if (!InList) Format.setTextIndent(TwipsToPixels(P.Fi));
  Format.setTopMargin(std::max(0.0, TwipsToPixels(P.Sb)));
  Format.setBottomMargin(std::max(0.0, TwipsToPixels(P.Sa)));
  if (P.Sl > 0 && P.SlMult)
    Format.setLineHeight(std::clamp(P.Sl * 100.0 / 240.0, 10.0, 1000.0),
                         QTextBlockFormat::ProportionalHeight);
  else if (P.Sl > 0)
    Format.setLineHeight(TwipsToPixels(P.Sl), QTextBlockFormat::MinimumHeight);
  else if (P.Sl < 0)
    Format.setLineHeight(TwipsToPixels(-P.Sl), QTextBlockFormat::FixedHeight);
  if (!P.Tabs.isEmpty()) Format.setTabPositions(P.Tabs);
  if (P.PageBreakBefore || FPageBreakNext)
    Format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  FPageBreakNext = false;
  FCur.setBlockFormat(Format);
  if (!InList) return;
  const std::pair<int, int> Key(P.Ls > 0 ? P.Ls : -1, Level);
  QPointer<QTextList>& List = FLists[Key];
  if (List) {
    List->add(FCur.block());
  } else {
    QTextListFormat ListFormat;
    ListFormat.setStyle(ListStyleOf(P));
    ListFormat.setIndent(Level + 1);
    List = FCur.createList(ListFormat);
  }
}

void TDocumentBuilder::EndParagraph() {
  EnterParagraph();
  ApplyBlockFormat();
  FCur.insertBlock();
  FBlockHasContent = false;
  FEndedWithPar = true;
}

void TDocumentBuilder::BeginHyperlink() {
  // HYPERLINK "target" [\l "anchor"]; other fields show their result only.
  const QString Inst = FFieldInst.trimmed();
  FFieldInst.clear();
  if (!Inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return;
  const QStringList Parts = Inst.mid(9).split(QLatin1Char('"'));
  QString Target = Parts.size() >= 2 ? Parts[1] : Inst.mid(9).trimmed();
  const int Local = Inst.indexOf(QLatin1String("\\l"));
  if (Local >= 0 && Parts.size() >= 4 && Target.isEmpty()) Target = QLatin1Char('#') + Parts[3];
  if (Local >= 0 && Parts.size() >= 4 && Parts[0].contains(QLatin1String("\\l")))
    Target = QLatin1Char('#') + Parts[1];
  if (Target.isEmpty()) return;
  Char().setAnchor(true);
  Char().setAnchorHref(Target);
}

void TDocumentBuilder::OnGroupClose(TRtfDest Closed, TRtfDest Now) {
  if (FStack.size() > 1) FStack.pop_back();
  if (Closed == TRtfDest::Pict && Now != TRtfDest::Pict) InsertPicture();
  if (Closed == TRtfDest::Pn && Now != TRtfDest::Pn) {
    Para().PnStyle = FPnStyle;
    Para().PnLevel = FPnLevel;
  }
  if (Closed == TRtfDest::ListTable) FLevelText = false;
}

void TDocumentBuilder::CharKeyword(TRtfKw Kw, bool HasParam, int32_t Param) {
  QTextCharFormat& F = Char();
  const bool On = !HasParam || Param != 0;
  bool Valid = false;
  switch (Kw) {
    case TRtfKw::plain: {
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
      if (HasParam) F.setFontPointSize(std::clamp(Param, 2, 3276) / 2.0);
      break;
    case TRtfKw::f: {
      const auto It = FParser->Fonts().find(Param);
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
    case TRtfKw::slmult: P.SlMult = HasParam && Param != 0; break;
    case TRtfKw::tqr: P.NextTab = QTextOption::RightTab; break;
    case TRtfKw::tqc: P.NextTab = QTextOption::CenterTab; break;
    case TRtfKw::tqdec: P.NextTab = QTextOption::DelimiterTab; break;
    case TRtfKw::tx:
      if (P.Tabs.size() < 64) {
        QTextOption::Tab Tab(TwipsToPixels(std::clamp(Param, 0, kMaxTwips)), P.NextTab);
        if (P.NextTab == QTextOption::DelimiterTab) Tab.delimiter = QLatin1Char('.');
        P.Tabs.append(Tab);
      }
      P.NextTab = QTextOption::LeftTab;
      break;
    case TRtfKw::pagebb: P.PageBreakBefore = !HasParam || Param != 0; break;
    case TRtfKw::intbl: P.InTable = !HasParam || Param != 0; break;
    case TRtfKw::itap: P.InTable = Param > 0; break;
    case TRtfKw::ls: P.Ls = std::max(0, Param); break;
    case TRtfKw::ilvl: P.Ilvl = std::clamp(Param, 0, 8); break;
    default: break;
  }
}

void TDocumentBuilder::ListKeyword(TRtfKw Kw, int32_t Param, TRtfDest Dest) {
  if (Dest == TRtfDest::ListTable) {
    switch (Kw) {
      case TRtfKw::list: FCurLevels.clear(); break;
      case TRtfKw::listlevel:
        if (FCurLevels.size() < 9) FCurLevels.emplace_back();
        FLevelText = false;
        break;
      case TRtfKw::levelnfc: case TRtfKw::levelnfcn:
        if (!FCurLevels.empty()) FCurLevels.back().Nfc = Param;
        break;
      case TRtfKw::leveltext: FLevelText = true; break;
      case TRtfKw::listid:
        if (FListDefs.size() < static_cast<size_t>(kMaxLists)) FListDefs[Param] = FCurLevels;
        break;
      default: break;
    }
  } else if (Dest == TRtfDest::ListOverrideTable) {
    switch (Kw) {
      case TRtfKw::listoverride: FOverrideList = 0; break;
      case TRtfKw::listid: FOverrideList = Param; break;
      case TRtfKw::ls:
        if (FOverrides.size() < static_cast<size_t>(kMaxLists)) FOverrides[Param] = FOverrideList;
        break;
      default: break;
    }
  } else if (Dest == TRtfDest::Pn) {
    switch (Kw) {
      case TRtfKw::pnlvlblt: FPnStyle = QTextListFormat::ListDisc, FPnLevel = 0; break;
      case TRtfKw::pnlvlbody: FPnStyle = QTextListFormat::ListDecimal, FPnLevel = 0; break;
      case TRtfKw::pnlvl:
        FPnStyle = QTextListFormat::ListDecimal;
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
      FPict.Kind = QLatin1String(Name) + (HasParam ? QString::number(Param) : QString());
      break;
    }
    case TRtfKw::picw: FPict.PicW = std::clamp(Param, 0, 100000); break;
    case TRtfKw::pich: FPict.PicH = std::clamp(Param, 0, 100000); break;
    case TRtfKw::picwgoal: FPict.GoalW = Twips; break;
    case TRtfKw::pichgoal: FPict.GoalH = Twips; break;
    case TRtfKw::picscalex: FPict.ScaleX = std::clamp(Param, 1, 1000); break;
    case TRtfKw::picscaley: FPict.ScaleY = std::clamp(Param, 1, 1000); break;
    default: break;
  }
}

void TDocumentBuilder::OnPictData(std::string_view Bytes, bool Binary) {
  const auto Room = [&] {
    return FPict.Data.size() < kMaxPictureBytes && FPictureBytes < kMaxAllPictureBytes;
  };
  if (Binary) {
    const auto Take = static_cast<qsizetype>(
        std::min<int64_t>(static_cast<int64_t>(Bytes.size()),
                          std::min<int64_t>(kMaxPictureBytes - FPict.Data.size(),
                                            kMaxAllPictureBytes - FPictureBytes)));
    if (Take > 0) FPict.Data.append(Bytes.data(), Take);
    FPictureBytes += std::max<qsizetype>(Take, 0);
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
      FPict.Data.append(static_cast<char>(FPict.HighNibble * 16 + V));
      FPictureBytes++;
    } else {
      FPict.Full = true;
    }
    FPict.HighNibble = -1;
  }
}

void TDocumentBuilder::InsertPicture() {
  TPicture Pict = std::move(FPict);
  FPict = TPicture();
  if (Pict.Data.isEmpty() || Pict.Full || FPictures >= kMaxPictures) return;
  FPictures++;
  if (Pict.Kind.isEmpty()) Pict.Kind = SniffPictureKind(Pict.Data);
  if (Pict.Kind.isEmpty()) Pict.Kind = QStringLiteral("wmetafile8");
  const bool Bitmap = Pict.Kind == QLatin1String("pngblip") || Pict.Kind == QLatin1String("jpegblip");
  QSize Pixels;
  if (Pict.PicW > 0 && Pict.PicH > 0) Pixels = QSize(Pict.PicW, Pict.PicH);
  QSizeF Shown;
  if (Pict.GoalW > 0 && Pict.GoalH > 0)
    Shown = QSizeF(TwipsToPixels(Pict.GoalW), TwipsToPixels(Pict.GoalH));
  else if (Bitmap && Pixels.isValid())
    Shown = QSizeF(Pixels);
  if (Shown.isValid())
    Shown = QSizeF(Shown.width() * Pict.ScaleX / 100.0, Shown.height() * Pict.ScaleY / 100.0);
  const QTextImageFormat Format =
      AddPicture(FDoc, Pict.Data, Pict.Kind, Shown, Bitmap ? QSize() : Pixels);
  EnterParagraph();
  Flush();
  QTextImageFormat Shows = Format;
  if (Char().isAnchor()) {
    Shows.setAnchor(true);
    Shows.setAnchorHref(Char().anchorHref());
  }
  FCur.insertImage(Shows);
  FBlockHasContent = true;
  FEndedWithPar = false;
}

void TDocumentBuilder::OnKeyword(TRtfKw Kw, bool HasParam, int32_t Param, TRtfDest Dest) {
  switch (Dest) {
    case TRtfDest::Pict: PictKeyword(Kw, HasParam, Param); return;
    case TRtfDest::ListTable:
    case TRtfDest::ListOverrideTable:
    case TRtfDest::Pn: ListKeyword(Kw, Param, Dest); return;
    case TRtfDest::FieldInst: return;
    default: break;
  }
  const int32_t Paper = std::clamp(Param, 0, kMaxPaperTwips);
  switch (Kw) {
    case TRtfKw::pict: PictKeyword(Kw, HasParam, Param); return;
    case TRtfKw::field: FFieldInst.clear(); return;
    case TRtfKw::fldrslt: BeginHyperlink(); return;
    case TRtfKw::par: case TRtfKw::sect: EndParagraph(); return;
    case TRtfKw::page: EndParagraph(); FPageBreakNext = true; return;
    case TRtfKw::line: AddText(QString(QChar::LineSeparator)); return;
    case TRtfKw::tab: AddText(u"\t"); return;
    case TRtfKw::cell: case TRtfKw::nestcell:
      EnterParagraph(true);
      if (FTable) {
        ApplyBlockFormat();
        FCellEnded = true;
      }
      FEndedWithPar = false;
      return;
    case TRtfKw::row: case TRtfKw::nestrow:
      if (FTable) {
        Flush();
        ApplyRowFormat();
        FRowEnded = true;
        FCellEnded = false;
      }
      return;
    case TRtfKw::trowd: FCellX.clear(), FRowBorder = 0, FRowGap = 108, FBorderSide = false; return;
    case TRtfKw::trgaph: FRowGap = ClampTwips(Param); return;
    case TRtfKw::cellx:
      if (FCellX.size() < static_cast<size_t>(kMaxTableColumns))
        FCellX.push_back(std::clamp(Param, 0, kMaxPaperTwips));
      FBorderSide = false;
      return;
    case TRtfKw::clbrdrt: case TRtfKw::clbrdrl: case TRtfKw::clbrdrb: case TRtfKw::clbrdrr:
      FBorderSide = true;
      return;
    case TRtfKw::brdrs:
      if (FBorderSide) FRowBorder = std::max(FRowBorder, 15);
      return;
    case TRtfKw::brdrw:
      if (FBorderSide) FRowBorder = std::max(FRowBorder, std::clamp(Param, 0, 150));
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
  CharKeyword(Kw, HasParam, Param);
  ParaKeyword(Kw, HasParam, Param);
}

void TDocumentBuilder::Finish() {
  Flush();
  if (FTable) {
    if (FRowEnded || FCellEnded) LeaveTable();
    else ApplyBlockFormat();
  }
  if (FBlockHasContent) ApplyBlockFormat();
  if (FEndedWithPar && !FTable) {
    // The paragraph mark that ends the last paragraph opens no new one.
    const QTextBlock Last = FCur.block();
    const QTextBlock Before = Last.previous();
    if (Last.length() == 1 && Before.isValid() && !QTextCursor(Before).currentTable() &&
        Last == FDoc.lastBlock()) {
      FCur.movePosition(QTextCursor::End);
      FCur.deletePreviousChar();
    }
  }
  const auto& Fonts = FParser->Fonts();
  const auto Default = Fonts.find(FParser->DefaultFont());
  if (Default != Fonts.end() && !Default->second.Name.empty()) {
    QFont Font = FDoc.defaultFont();
    Font.setFamilies(QStringList{QString::fromStdU16String(Default->second.Name).trimmed()});
    FDoc.setDefaultFont(Font);
  }
}

}  // namespace

void ReadRtf(std::string_view Data, QTextDocument& Doc, TPageSetup* Page) {
  TPageSetup Setup;
  const bool Undo = Doc.isUndoRedoEnabled();
  Doc.setUndoRedoEnabled(false);
  Doc.clear();
  {
    TDocumentBuilder Builder(Doc, Setup);
    TRtfParser Parser(Builder);
    Builder.Bind(Parser);
    QTextCursor Batch(&Doc);
    Batch.beginEditBlock();
    Parser.Feed(Data);
    Parser.Finish();
    Builder.Finish();
    Batch.endEditBlock();
  }
  Doc.setUndoRedoEnabled(Undo);
  Doc.setModified(false);
  if (Page) *Page = Setup;
}

}  // namespace kv::ui::wp
