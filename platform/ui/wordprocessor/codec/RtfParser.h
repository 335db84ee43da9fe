// The part of RTF reading that every consumer shares: groups and their
// destinations, skipped groups, the font and colour tables, code pages and
// \uN with its fallback count. Consumers (the document reader, the plain-text
// converter) receive keywords and decoded characters of the destinations that
// carry content.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/wordprocessor/codec/RtfKeywords.h"
#include "platform/ui/wordprocessor/codec/RtfLexer.h"

namespace kv::ui::wp {

class TRtfCodePage;

// What the text of a group is for.
enum class TRtfDest : uint8_t {
  Body,               // document text
  FontTable,          // read by the parser itself
  ColorTable,         // read by the parser itself
  Skip,               // ignored with all its subgroups
  Pict,               // picture properties and data
  FieldInst,          // field instruction (HYPERLINK "...")
  FieldResult,        // the text a field shows
  ListTable,          // list definitions
  ListOverrideTable,  // list overrides (\lsN -> \listidN)
  Pn,                 // old-style paragraph numbering
  PageText,           // a header or footer: document text the body does not show
};

class IRtfContentHandler {
 public:
  virtual ~IRtfContentHandler() = default;
  virtual void OnGroupOpen() {}
  // Closed: destination of the group that ended; Now: the one in force again.
  virtual void OnGroupClose(TRtfDest Closed, TRtfDest Now) {}
  virtual void OnKeyword(TRtfKw Kw, bool HasParam, int32_t Param, TRtfDest Dest) = 0;
  virtual void OnChars(std::u16string_view Text, TRtfDest Dest) = 0;
  // Hexadecimal text (Binary false) or raw bytes of \binN inside a picture.
  virtual void OnPictData(std::string_view Bytes, bool Binary) {}
};

struct TRtfFont {
  std::u16string Name;
  int CodePage = 0;  // 0: the document's
};

struct TRtfColor {
  bool Auto = true;  // entry without components: the default colour
  int Red = 0, Green = 0, Blue = 0;
};

class TRtfParser final : private IRtfTokenSink {
 public:
  explicit TRtfParser(IRtfContentHandler& Handler);
  void Feed(std::string_view Data) { FLexer.Feed(Data); }
  void Finish();

  const std::map<int, TRtfFont>& Fonts() const { return FFonts; }
  const std::vector<TRtfColor>& Colors() const { return FColors; }
  int DefaultFont() const { return FDefaultFont; }
  int DefaultCodePage() const { return FDefaultCodePage; }

 private:
  struct TGroup {
    TRtfDest Dest = TRtfDest::Body;
    int Uc = 1;         // characters of fallback after \uN
    int CodePage = 0;   // of the current font, 0: the document's
    bool Announced = false;  // the handler was told of this group's opening
  };

  void OnGroupOpen() override;
  void OnGroupClose() override;
  void OnControlWord(std::string_view Word, bool HasParam, int32_t Param) override;
  void OnControlSymbol(char C) override;
  void OnHexByte(uint8_t B) override;
  void OnText(std::string_view Bytes) override;
  void OnBinary(std::string_view Bytes) override;

  TGroup& Top() { return FStack.back(); }
  const TRtfCodePage& CurrentCodePage();
  void FlushBytes();
  void EmitChars(std::u16string_view Text);
  bool ConsumesFallback();
  void SetDest(TRtfDest Dest) { Top().Dest = Dest; }

  IRtfContentHandler& FHandler;
  TRtfLexer FLexer;
  std::vector<TGroup> FStack;        // never empty; at most kMaxGroupDepth + 1
  int FOverflow = 0;                 // open groups beyond the depth limit
  int FSkipLeft = 0;                 // fallback characters still to drop after \uN
  bool FStarPending = false;         // \* seen, destination word not yet
  std::string FBytes;                // 8-bit text not yet decoded
  std::u16string FChars;             // scratch for decoded text
  std::map<int, TRtfFont> FFonts;
  int FCurrentFont = -1;             // entry of the font table being read
  std::vector<TRtfColor> FColors;
  TRtfColor FColor;                  // colour table entry being read
  int FDefaultFont = 0;
  int FDefaultCodePage = 1252;
  const TRtfCodePage* FCodePage = nullptr;  // cache of CurrentCodePage()
  int FCodePageNumber = -1;
};

}  // namespace kv::ui::wp
