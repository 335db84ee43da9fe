/*
 * Recognises which form stored document bytes are in and turns them into a QTextDocument or into
 * plain text. LoadDocument and DocumentPlainText both ask DetectDocFormat first and branch on its
 * answer, so they agree on the form of the same bytes. Detection skips a UTF-8 byte-order mark and
 * white space; only the RTF branches pass that shortened view on, the others work from the whole
 * data.
 */
#include "platform/ui/wordprocessor/codec/DocFormat.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfCodePage.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"

namespace kv::ui::wp {
namespace {

std::string_view SkipBomAndSpace(std::string_view Data) {
  if (Data.substr(0, 3) == "\xEF\xBB\xBF") Data.remove_prefix(3);
  while (!Data.empty() && (Data[0] == ' ' || Data[0] == '\t' || Data[0] == '\r' || Data[0] == '\n'))
    Data.remove_prefix(1);
  return Data;
}

// Prefix must be given in lower case, as only Data is folded, and only for A to Z.
bool StartsWithNoCase(std::string_view Data, std::string_view Prefix) {
  if (Data.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); I++) {
    char C = Data[I];
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Prefix[I]) return false;
  }
  return true;
}

QString DecodePlainText(std::string_view Data) {
  const QByteArray Bytes(Data.data(), static_cast<qsizetype>(Data.size()));
  if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
    QStringDecoder Utf16(Bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                       : QStringDecoder::Utf16BE);
    return Utf16(Bytes.mid(2));
  }
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs as the result becomes a QString, so hasError() has an answer only after this
  // line. The bytes 63 61 66 E9 end in an unfinished sequence, which is an error, and code page
  // 1252 then gives "café".
  QString Text = Utf8(Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes);
  if (!Utf8.hasError()) return Text;
  std::u16string Ansi;
  RtfCodePage(1252).Decode(Data, Ansi);
  return QString::fromStdU16String(Ansi);
}

}  // namespace

TDocFormat DetectDocFormat(std::string_view Data) {
  const std::string_view Start = SkipBomAndSpace(Data);
  if (Start.substr(0, 5) == "{\\rtf") return TDocFormat::Rtf;
  for (const char* Tag : {"<!doctype html", "<html", "<head", "<body", "<meta", "<p", "<div",
                          "<table", "<span", "<h1", "<br", "<b>", "<i>", "<!--"})
    if (StartsWithNoCase(Start, Tag)) return TDocFormat::Html;
  return TDocFormat::PlainText;
}

void LoadDocument(std::string_view Data, QTextDocument& Doc, TPageSetup* Page) {
  switch (DetectDocFormat(Data)) {
    case TDocFormat::Rtf:
      ReadRtf(SkipBomAndSpace(Data), Doc, Page);
      // Leaves before the lines that reset Page, which would overwrite what ReadRtf was given it
      // for.
      return;
    case TDocFormat::Html:
      // Headers and footers are child documents that setHtml does not touch, so the old ones are
      // removed here.
      ClearPageTexts(Doc);
      Doc.setHtml(QString::fromUtf8(Data.data(), static_cast<qsizetype>(Data.size())));
      break;
    case TDocFormat::PlainText:
      ClearPageTexts(Doc);
      Doc.setPlainText(DecodePlainText(Data));
      break;
  }
  Doc.setModified(false);
  if (Page) *Page = TPageSetup();
}

QString DocumentPlainText(std::string_view Data) {
  switch (DetectDocFormat(Data)) {
    case TDocFormat::Rtf:
      return RtfToPlainText(SkipBomAndSpace(Data));
    case TDocFormat::Html:
      return QTextDocumentFragment::fromHtml(
                 QString::fromUtf8(Data.data(), static_cast<qsizetype>(Data.size())))
          .toPlainText();
    case TDocFormat::PlainText:
      break;
  }
  return DecodePlainText(Data);
}

}  // namespace kv::ui::wp
