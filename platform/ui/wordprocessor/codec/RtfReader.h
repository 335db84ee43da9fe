// Reads RTF into a QTextDocument: fonts, colours, character and paragraph
// formats, tab stops, lists, tables, hyperlinks and pictures. Damaged input
// gives the text that could be read; nothing in the input is trusted for
// sizes or depths (see RtfLimits.h).
#pragma once

#include <string_view>

class QTextDocument;

namespace kv::ui::wp {

struct TPageSetup;

// Replaces the content of Doc. Page, when given, receives the paper and margins.
void ReadRtf(std::string_view Data, QTextDocument& Doc, TPageSetup* Page = nullptr);

}  // namespace kv::ui::wp
