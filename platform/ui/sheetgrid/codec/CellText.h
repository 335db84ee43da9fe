// Text of cells as it enters and leaves the sheet: decoding of single-byte
// text from files and normalising of what users and importers put in a cell.
#pragma once

#include <QString>
#include <cstddef>

namespace kv::ui::grid {

// Bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252, so text
// written by an 8-bit program still reads as it was meant.
QString DecodeEightBitText(const char* Data, size_t Size);
bool IsValidUtf8(const char* Data, size_t Size);

// Text as a cell keeps it. Line breaks become LF, since CR LF and a lone CR
// would not survive the sheet file's byte substitutions; for the same reason a
// tab in a cell that also holds a line break becomes a space, and the
// backspace control byte is dropped.
QString NormalizeCellText(const QString& Text);

}  // namespace kv::ui::grid
