#include "platform/ui/wordprocessor/codec/RtfParser.h"

#include <algorithm>

#include "platform/ui/wordprocessor/codec/RtfCodePage.h"
#include "platform/ui/wordprocessor/codec/RtfLimits.h"

namespace kv::ui::wp {
namespace {

// Destinations whose text is never document text.
bool IsSkippedDestination(TRtfKw Kw) {
  // \nonshppict repeats the picture of \shppict and \listtext spells out a label the list itself
  // supplies, so reading them would show both twice.
  switch (Kw) {
    case TRtfKw::stylesheet: case TRtfKw::info: case TRtfKw::footnote:
    case TRtfKw::nonshppict: case TRtfKw::listtext: case TRtfKw::pntext:
      return true;
    default:
      return false;
  }
}

// Destinations we read even when marked ignorable with \*.
bool IsKnownStarredDestination(TRtfKw Kw) {
  switch (Kw) {
    case TRtfKw::fldinst: case TRtfKw::shppict: case TRtfKw::listtable:
    case TRtfKw::listoverridetable: case TRtfKw::pn:
      return true;
    default:
      return false;
  }
}

// Keywords that stand for one character.
char16_t SymbolOf(TRtfKw Kw) {
  switch (Kw) {
    case TRtfKw::emdash: return u'\u2014';
    case TRtfKw::endash: return u'\u2013';
    case TRtfKw::bullet: return u'\u2022';
    case TRtfKw::lquote: return u'\u2018';
    case TRtfKw::rquote: return u'\u2019';
    case TRtfKw::ldblquote: return u'\u201C';
    case TRtfKw::rdblquote: return u'\u201D';
    case TRtfKw::emspace: return u'\u2003';
    case TRtfKw::enspace: return u'\u2002';
    case TRtfKw::qmspace: return u'\u2005';
    case TRtfKw::zwj: return u'\u200D';
    case TRtfKw::zwnj: return u'\u200C';
    default: return 0;
  }
}

bool CarriesChars(TRtfDest Dest) {
  return Dest != TRtfDest::Skip && Dest != TRtfDest::Pict && Dest != TRtfDest::ColorTable;
}

int ClampColor(int32_t V) { return std::clamp<int32_t>(V, 0, 255); }

}  // namespace

TRtfParser::TRtfParser(IRtfContentHandler& Handler) : FHandler(Handler), FLexer(*this) {
  FStack.reserve(32);
  // This base group is not popped, so Top() is valid even for input without braces.
  FStack.emplace_back();
}

const TRtfCodePage& TRtfParser::CurrentCodePage() {
  const int Number = Top().CodePage != 0 ? Top().CodePage : FDefaultCodePage;
  // The shared cache takes a lock, so it is asked only when the number changes. Its instances are
  // not freed, which keeps the pointer valid.
  if (Number != FCodePageNumber) {
    FCodePage = &RtfCodePage(Number);
    FCodePageNumber = Number;
  }
  return *FCodePage;
}

// Lead and trail byte of one character often come as separate tokens, such as \'83\'65 in page
// 932, and must reach Decode in one call. The page is that of the current group, so the flush has
// to precede a push or pop.
void TRtfParser::FlushBytes() {
  if (FBytes.empty()) return;
  FChars.clear();
  CurrentCodePage().Decode(FBytes, FChars);
  FBytes.clear();
  EmitChars(FChars);
}

void TRtfParser::EmitChars(std::u16string_view Text) {
  const TRtfDest Dest = Top().Dest;
  if (Dest == TRtfDest::FontTable) {
    if (FCurrentFont < 0) return;
    std::u16string& Name = FFonts[FCurrentFont].Name;
    for (const char16_t C : Text) {
      if (C == u';') {
        // The semicolon ends the name; characters after it are dropped until the next \f opens an
        // entry.
        FCurrentFont = -1;
        return;
      }
      if (Name.size() < static_cast<size_t>(kMaxFontNameLength)) Name.push_back(C);
    }
    return;
  }
  if (!CarriesChars(Dest) || Text.empty()) return;
  FHandler.OnChars(Text, Dest);
}

// Text, \'xx and control words after \uN stand in for the character just read.
bool TRtfParser::ConsumesFallback() {
  if (FSkipLeft == 0) return false;
  FSkipLeft--;
  return true;
}

void TRtfParser::OnGroupOpen() {
  FlushBytes();
  FSkipLeft = 0;
  FStarPending = false;
  // The base group counts in the size, so 256 nested groups fit. Beyond that, FOverflow counts the
  // braces so that each closing one is matched to a skipped group.
  if (FOverflow > 0 || static_cast<int>(FStack.size()) > kMaxGroupDepth) {
    FOverflow++;
    return;
  }
  FStack.push_back(FStack.back());
  // Remembered for the close, so the handler gets balanced calls: in {\info ...} the group is
  // announced before \info turns it to Skip, and its end is still reported.
  Top().Announced = Top().Dest != TRtfDest::Skip;
  if (Top().Announced) FHandler.OnGroupOpen();
}

void TRtfParser::OnGroupClose() {
  FlushBytes();
  FSkipLeft = 0;
  FStarPending = false;
  if (FOverflow > 0) {
    FOverflow--;
    return;
  }
  if (FStack.size() == 1) return;  // an unmatched brace closes nothing
  const TRtfDest Closed = Top().Dest;
  const bool Announced = Top().Announced;
  FStack.pop_back();
  // Applies when the table itself ends, not a group nested in it. Auto goes false once a red,
  // green or blue value is read, so nothing is added after a final semicolon.
  if (Closed == TRtfDest::ColorTable && Top().Dest != TRtfDest::ColorTable && !FColor.Auto &&
      FColors.size() < static_cast<size_t>(kMaxColors))
    FColors.push_back(FColor);  // a last entry without its ';'
  if (Closed == TRtfDest::ColorTable) FColor = TRtfColor();
  if (Announced) FHandler.OnGroupClose(Closed, Top().Dest);
}

void TRtfParser::OnControlWord(std::string_view Word, bool HasParam, int32_t Param) {
  // The word may change the code page or destination, so waiting bytes are decoded under the old
  // ones first.
  FlushBytes();
  if (FOverflow > 0) return;
  if (ConsumesFallback()) return;
  const TRtfKw Kw = LookupRtfKeyword(Word);
  // \* affects just the word that follows it, so the flag is taken and cleared at once.
  const bool Star = FStarPending;
  FStarPending = false;
  TGroup& G = Top();
  if (G.Dest == TRtfDest::Skip) return;
  // The rest of the group is ignored, including words listed in KV_RTF_KEYWORDS; the outer
  // destination returns when the group closes.
  if (Star && !IsKnownStarredDestination(Kw)) {
    SetDest(TRtfDest::Skip);
    return;
  }
  if (IsSkippedDestination(Kw)) {
    SetDest(TRtfDest::Skip);
    return;
  }
  switch (Kw) {
    case TRtfKw::Unknown:
      return;
    case TRtfKw::fonttbl:
      SetDest(TRtfDest::FontTable);
      return;
    case TRtfKw::colortbl:
      SetDest(TRtfDest::ColorTable);
      FColor = TRtfColor();
      return;
    case TRtfKw::ansicpg:
      if (HasParam) FDefaultCodePage = Param;
      return;
    // The last of these words wins: \ansi\ansicpg1251 sets 1252, then 1251.
    case TRtfKw::ansi: FDefaultCodePage = 1252; return;
    case TRtfKw::mac: FDefaultCodePage = 10000; return;
    case TRtfKw::pc: FDefaultCodePage = 437; return;
    case TRtfKw::pca: FDefaultCodePage = 850; return;
    case TRtfKw::deff:
      FDefaultFont = Param;
      return;
    case TRtfKw::uc:
      G.Uc = std::clamp<int32_t>(HasParam ? Param : 1, 0, kMaxUnicodeSkip);
      return;
    case TRtfKw::u: {
      const auto C = static_cast<char16_t>(static_cast<uint16_t>(Param));
      if (C >= 0x20 || C == u'\t') EmitChars(std::u16string_view(&C, 1));
      // Set even when the character was dropped as a control character, as its fallback follows
      // all the same.
      FSkipLeft = G.Uc;
      return;
    }
    default:
      break;
  }
  switch (G.Dest) {
    case TRtfDest::FontTable:
      if (Kw == TRtfKw::f) {
        // A full table refuses new numbers but lets a known one be defined again. With
        // FCurrentFont at -1 the name and charset that follow are ignored.
        const bool Room = FFonts.size() < static_cast<size_t>(kMaxFonts) || FFonts.count(Param);
        FCurrentFont = Room ? Param : -1;
        if (Room) FFonts[Param] = TRtfFont();
      } else if (FCurrentFont >= 0 && (Kw == TRtfKw::fcharset || Kw == TRtfKw::cpg)) {
        const int Page = Kw == TRtfKw::cpg ? Param : CodePageOfCharset(Param);
        FFonts[FCurrentFont].CodePage = Page;
      }
      return;
    case TRtfDest::ColorTable:
      if (Kw == TRtfKw::red) FColor.Red = ClampColor(Param), FColor.Auto = false;
      if (Kw == TRtfKw::green) FColor.Green = ClampColor(Param), FColor.Auto = false;
      if (Kw == TRtfKw::blue) FColor.Blue = ClampColor(Param), FColor.Auto = false;
      return;
    default:
      break;
  }
  switch (Kw) {
    case TRtfKw::pict:
      SetDest(TRtfDest::Pict);
      break;
    case TRtfKw::fldinst:
      SetDest(TRtfDest::FieldInst);
      break;
    case TRtfKw::fldrslt:
      SetDest(TRtfDest::FieldResult);
      break;
    case TRtfKw::listtable:
      SetDest(TRtfDest::ListTable);
      break;
    case TRtfKw::listoverridetable:
      SetDest(TRtfDest::ListOverrideTable);
      break;
    case TRtfKw::pn:
      SetDest(TRtfDest::Pn);
      break;
    case TRtfKw::header: case TRtfKw::headerl: case TRtfKw::headerr: case TRtfKw::headerf:
    case TRtfKw::footer: case TRtfKw::footerl: case TRtfKw::footerr: case TRtfKw::footerf:
      // Only at the top: a header inside a header or a table cell is not one.
      SetDest(G.Dest == TRtfDest::Body ? TRtfDest::PageText : TRtfDest::Skip);
      if (Top().Dest == TRtfDest::Skip) return;
      break;
    case TRtfKw::f: {
      const auto It = FFonts.find(Param);
      // A font missing from the table gives 0, the document's code page. The group's copy reverts
      // when the group closes.
      G.CodePage = It == FFonts.end() ? 0 : It->second.CodePage;
      break;
    }
    default:
      // Symbol words reach the handler as characters, not as keywords.
      if (const char16_t C = SymbolOf(Kw)) {
        EmitChars(std::u16string_view(&C, 1));
        return;
      }
      break;
  }
  // Top().Dest is read afresh, so \pict and the like are reported with the destination they have
  // just opened.
  FHandler.OnKeyword(Kw, HasParam, Param, Top().Dest);
}

void TRtfParser::OnControlSymbol(char C) {
  if (FOverflow > 0 || Top().Dest == TRtfDest::Skip) return;
  if (C == '*') {
    FlushBytes();
    FStarPending = true;
    return;
  }
  FStarPending = false;
  if (ConsumesFallback()) return;
  switch (C) {
    case '\\': case '{': case '}':
      // Kept with the raw bytes because it may be a trail byte: in page 932, \'83 followed by an
      // escaped backslash is the single character 0x83 0x5C. The symbols below bypass FBytes and
      // so flush it first to keep the order.
      FBytes.push_back(C);
      return;
    case '~': {
      FlushBytes();
      const char16_t Nbsp = u'\u00A0';
      EmitChars(std::u16string_view(&Nbsp, 1));
      return;
    }
    case '_': {
      FlushBytes();
      const char16_t Hyphen = u'\u2011';
      EmitChars(std::u16string_view(&Hyphen, 1));
      return;
    }
    case '-': {  // optional hyphen: shown only where a line breaks
      FlushBytes();
      const char16_t Soft = u'\u00AD';
      EmitChars(std::u16string_view(&Soft, 1));
      return;
    }
    default:
      return;  // \: index subentry, \| formula: nothing to show
  }
}

void TRtfParser::OnHexByte(uint8_t B) {
  if (FOverflow > 0 || Top().Dest == TRtfDest::Skip) return;
  FStarPending = false;
  if (ConsumesFallback()) return;
  // A list level's text holds its number placeholders as bytes 0 to 8.
  if (Top().Dest == TRtfDest::Pict || (B < 0x20 && B != '\t' && Top().Dest != TRtfDest::ListTable)) return;
  FBytes.push_back(static_cast<char>(B));
}

void TRtfParser::OnText(std::string_view Bytes) {
  if (FOverflow > 0 || Top().Dest == TRtfDest::Skip) return;
  FStarPending = false;
  while (FSkipLeft > 0 && !Bytes.empty()) {
    FSkipLeft--;
    Bytes.remove_prefix(1);
  }
  if (Bytes.empty()) return;
  switch (Top().Dest) {
    case TRtfDest::Pict:
      // The flag is false for picture data written as text and true for the raw bytes of \bin.
      FHandler.OnPictData(Bytes, false);
      return;
    case TRtfDest::ColorTable:
      for (const char C : Bytes) {
        // Each semicolon closes one entry: ";\red255;" gives an entry with no components set, then
        // a red one. Once the table is full, later entries are dropped and earlier indices stay
        // valid.
        if (C != ';') continue;
        if (FColors.size() < static_cast<size_t>(kMaxColors)) FColors.push_back(FColor);
        FColor = TRtfColor();
      }
      return;
    default:
      for (const char C : Bytes)  // control characters are not text
        if (static_cast<uint8_t>(C) >= 0x20 || C == '\t') FBytes.push_back(C);
      return;
  }
}

void TRtfParser::OnBinary(std::string_view Bytes) {
  if (FOverflow > 0) return;
  // Binary data outside a picture is discarded. The \bin word has already flushed any text before
  // it.
  if (Top().Dest == TRtfDest::Pict) FHandler.OnPictData(Bytes, true);
}

void TRtfParser::Finish() {
  // The lexer goes first, since it may still deliver a last control word; the flush then releases
  // text that no token followed. Groups left open are not reported as closed.
  FLexer.Finish();
  FlushBytes();
}

}  // namespace kv::ui::wp
