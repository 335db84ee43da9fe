#include "platform/ui/wordprocessor/codec/RtfPlainText.h"

#include "platform/ui/wordprocessor/codec/RtfParser.h"

namespace kv::ui::wp {

struct TRtfTextConverter::TImpl final : IRtfContentHandler {
  TImpl() : Parser(*this) {}

  // Headers and footers are not searched: the editor does not show them.
  void OnGroupOpen() override { PageTextGroups += PageTextGroups > 0; }
  void OnGroupClose(TRtfDest, TRtfDest) override { PageTextGroups -= PageTextGroups > 0; }

  void OnKeyword(TRtfKw Kw, bool, int32_t, TRtfDest Dest) override {
    if (Dest == TRtfDest::PageText && PageTextGroups == 0) PageTextGroups = 1;
    if (PageTextGroups > 0 || (Dest != TRtfDest::Body && Dest != TRtfDest::FieldResult)) return;
    switch (Kw) {
      case TRtfKw::par: case TRtfKw::line: case TRtfKw::row: case TRtfKw::nestrow:
      case TRtfKw::page: case TRtfKw::sect:
        Text.append(QLatin1Char('\n'));
        break;
      case TRtfKw::tab: case TRtfKw::cell: case TRtfKw::nestcell:
        Text.append(QLatin1Char('\t'));
        break;
      default:
        break;
    }
  }

  void OnChars(std::u16string_view Chars, TRtfDest Dest) override {
    if (PageTextGroups > 0 || (Dest != TRtfDest::Body && Dest != TRtfDest::FieldResult)) return;
    // A soft hyphen only shows where a line breaks: the word is searched whole.
    for (const char16_t C : Chars)
      if (C != u'\u00AD') Text.append(QChar(C));
  }

  TRtfParser Parser;
  QString Text;
  int PageTextGroups = 0;  // groups open in a header or footer, the header's own included
};

TRtfTextConverter::TRtfTextConverter() : FImpl(std::make_unique<TImpl>()) {}
TRtfTextConverter::~TRtfTextConverter() = default;

void TRtfTextConverter::Feed(std::string_view Data) { FImpl->Parser.Feed(Data); }

QString TRtfTextConverter::Finish() {
  FImpl->Parser.Finish();
  return std::move(FImpl->Text);
}

QString RtfToPlainText(std::string_view Rtf) {
  TRtfTextConverter Converter;
  Converter.Feed(Rtf);
  return Converter.Finish();
}

}  // namespace kv::ui::wp
