// TSearchHit: one place of the collection a search found, as the find
// window lists it and as going to it needs it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kv::organizer::search {

enum class THitKind { Document, Files, Pictures, Nodes };

// The kind's text in the hit list: "Document", "Files", "Pictures", "nodes".
QString KindText(THitKind Kind);

struct TSearchHit {
  THitKind Kind = THitKind::Nodes;
  QString Description;            // the node's caption in the tree
  QString FileName;               // files: FilenameOnly; pictures: Filename
  std::optional<int32_t> NodeID;  // the node the place belongs to
  int32_t RowID = 0;              // NodeID, FileID or PictureID (nodes: NodeID, -1 when none)
  int Position = -1;              // the node's absolute index in the tree; -1 when not in it

  // Found in the tree: only then has the hit columns and can be gone to.
  bool InTree() const { return Position >= 0; }
  // The list row: caption, then file name, kind, position, row identifier
  // and (documents only) an empty sixth value. A hit outside the tree has
  // none.
  QStringList Columns() const;

  bool operator==(const TSearchHit&) const = default;
};

}  // namespace kv::organizer::search
