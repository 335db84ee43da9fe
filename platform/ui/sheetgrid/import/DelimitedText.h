// Reading comma-, semicolon- and tab-separated text into a table: quoting as
// RFC 4180 has it (quoted fields may hold delimiters, doubled quotes and line
// breaks), a delimiter guessed from the text when none is given, and text
// decoded from UTF-8 (with or without a byte order mark), UTF-16 with a byte
// order mark, or Windows-1252 when the bytes are not UTF-8.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include "platform/ui/sheetgrid/import/ImportedTable.h"

namespace kv::ui::grid {

// The file's text by the rules above.
QString DecodeTextFile(const QByteArray& Bytes);

// The delimiter that splits the first lines most evenly among ',', ';', tab
// and '|' (quoted text not counted); ',' when none does.
QChar SniffDelimiter(const QString& Text);

// The table held by Bytes; Delimiter 0 guesses it. Name is the file's name
// in errors (a table past a sheet's bounds).
TImportedTable ReadDelimitedText(const QByteArray& Bytes, QChar Delimiter, const QString& Name);

}  // namespace kv::ui::grid
