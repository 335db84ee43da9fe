// Writes a QTextDocument as RTF: 7-bit text (8-bit characters as \'xx of code
// page 1252, the rest as \uN), pictures as hexadecimal data, never binary.
#pragma once

#include <QByteArray>

class QTextDocument;

namespace kv::ui::wp {

struct TPageSetup;

QByteArray WriteRtf(const QTextDocument& Doc, const TPageSetup& Page);

}  // namespace kv::ui::wp
