// The stored form of a document is recognised from its first bytes: RTF,
// HTML or plain text (UTF-8 when valid, else code page 1252; UTF-16 with a
// byte-order mark).
#pragma once

#include <QString>
#include <string_view>

class QTextDocument;

namespace kv::ui::wp {

struct TPageSetup;

enum class TDocFormat { Rtf, Html, PlainText };

TDocFormat DetectDocFormat(std::string_view Data);

// Fills Doc from Data in whichever form it is; Page gets RTF's page settings
// (defaults for the other forms).
void LoadDocument(std::string_view Data, QTextDocument& Doc, TPageSetup* Page = nullptr);

// The plain text of stored data of any form, for search.
QString DocumentPlainText(std::string_view Data);

}  // namespace kv::ui::wp
