// The diagram's own text form, as stored in a node's diagram field and put on
// the clipboard:
//   KelvorinDiagram <version>\n
//   { "blocks": [...], "links": [...] }      (JSON, pictures as Base64 PNG)
// Version 1 (older) names the shape colour "fill" and has no gradient,
// shadow, picture or link kind; it still reads. Writing always gives the
// current version.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "platform/ui/diagram/model/Diagram.h"

namespace kv::ui::diagram {

inline constexpr const char* kTextFormName = "KelvorinDiagram";
inline constexpr int kTextFormVersion = 2;
inline constexpr qsizetype kMaxTextFormBytes = qsizetype(256) << 20;

QByteArray WriteDiagramText(const TDiagram& Diagram);

// Reads a text form written by any version up to the current one. Raises
// EDiagramError with the reason for anything else; the result has passed
// TDiagram::Validate and every picture decodes.
TDiagram ReadDiagramText(QByteArrayView Text);

}  // namespace kv::ui::diagram
