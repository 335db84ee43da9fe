// TArchiveIntegrity: finds the files of the collection's archive that no row
// of the collection refers to, and gathers them into a new "Files" node. A
// stored file belongs to a row when its node folder and name match a
// NodeFiles row (FilePath or NodeID, and Filename) or a NodePictures row
// (NodeID and the picture file's name: the archive copy of a picture). The
// whole list is made before anything moves, and the node is made only when
// the list is not empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::archive {
class TParcelon;
}
namespace kv::engine::sql {
class TZYREngine;
}

namespace kv::organizer {

struct TLostFile {
  std::string Folder;  // the top-level folder it was found in
  std::string Name;
  int64_t Size = 0;
};

class TArchiveIntegrity {
 public:
  static constexpr char kLostFilesCaption[] = "Lost Files";

  // DatabaseName and SessionName: the collection's database component.
  TArchiveIntegrity(engine::sql::TZYREngine& Engine, std::string DatabaseName, std::string SessionName,
                    archive::TParcelon& Archive);

  std::vector<TLostFile> FindLostFiles();
  // Moves every lost file into the folder of a new "Files" node, with a
  // NodeFiles row each, and hands the node to AddTreeItem (the tree's
  // "Lost Files" item). The new NodeID, or -1 when nothing was lost.
  int32_t Run(const std::function<void(int32_t NodeID)>& AddTreeItem);

 private:
  engine::sql::TZYREngine& FEngine;
  std::string FDatabaseName, FSessionName;
  archive::TParcelon& FArchive;
};

}  // namespace kv::organizer
