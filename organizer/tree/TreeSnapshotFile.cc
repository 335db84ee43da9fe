/*
 * Keeps two generations of the node tree as files in the collection's archive. Saving shifts the
 * current file to the older name before the new bytes are written, and loading reads only the
 * current file.
 */
#include "organizer/tree/TreeSnapshotFile.h"

#include <vector>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "platform/ui/tree/model/TreeSnapshot.h"

namespace kv::organizer {

void SaveTreeSnapshot(archive::TParcelon& Archive, const ui::tree::TTreeNodes& Nodes) {
  using archive::EKBXException;
  // The older name has to be free before the rename below can use it; an absent file is skipped,
  // so a first save passes both steps.
  if (Archive.FileExists(kTreeSnapshotOldName) && !Archive.DeleteFile(kTreeSnapshotOldName))
    throw EKBXException(std::string("Cannot delete ") + kTreeSnapshotOldName);
  if (Archive.FileExists(kTreeSnapshotName) && !Archive.RenameFile(kTreeSnapshotName, "Treeview.old"))
    throw EKBXException(std::string("Cannot rename ") + kTreeSnapshotName + " to Treeview.old");
  const std::vector<uint8_t> bytes = ui::tree::WriteTreeSnapshot(Nodes);
  try {
    archive::TKBXFileStream stream(&Archive, kTreeSnapshotName, archive::TParcelon::kModeCreate);
    if (stream.Write(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
      throw EKBXException(std::string("Cannot write ") + kTreeSnapshotName);
    stream.Flush();
  } catch (...) {
    // The stream is local to the try block, so it is already destroyed when the partial file is
    // deleted here.
    Archive.DeleteFile(kTreeSnapshotName);
    throw;
  }
}

ui::tree::TTreeNodes LoadTreeSnapshot(archive::TParcelon& Archive) {
  archive::TKBXFileStream stream(&Archive, kTreeSnapshotName, archive::TParcelon::kModeReadOnly);
  std::vector<uint8_t> bytes;
  stream.SaveToMemory(bytes);
  return ui::tree::ReadTreeSnapshot(bytes);
}

}  // namespace kv::organizer
