// RTF to plain text without building a document: for search over many
// stored documents. Paragraphs and rows end with "\n", tabs and cells give
// "\t"; pictures, field instructions and tables of fonts, colours and lists
// give nothing. Feed the data in pieces of any size.
#pragma once

#include <QString>
#include <memory>
#include <string_view>

namespace kv::ui::wp {

class TRtfTextConverter {
 public:
  TRtfTextConverter();
  ~TRtfTextConverter();
  void Feed(std::string_view Data);
  // The text of everything fed; the converter is then spent.
  QString Finish();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

QString RtfToPlainText(std::string_view Rtf);

}  // namespace kv::ui::wp
