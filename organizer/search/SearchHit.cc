/*
 * Turns a hit into the texts of its row in the hit list.
 */
#include "organizer/search/SearchHit.h"

namespace kv::organizer::search {

QString KindText(THitKind Kind) {
  switch (Kind) {
    case THitKind::Document: return QStringLiteral("Document");
    case THitKind::Files: return QStringLiteral("Files");
    case THitKind::Pictures: return QStringLiteral("Pictures");
    case THitKind::Nodes: break;
  }
  return QStringLiteral("nodes");
}

QStringList TSearchHit::Columns() const {
  if (!InTree()) return {};
  // A file hit with RowID 12 at position 4 ends in "Files", "4", "12"; a node hit without NodeID
  // shows an empty identifier instead of its number.
  QStringList c{Description, FileName, KindText(Kind), QString::number(Position),
                Kind == THitKind::Nodes && !NodeID ? QString() : QString::number(RowID)};
  if (Kind == THitKind::Document) c.append(QString());
  return c;
}

}  // namespace kv::organizer::search
