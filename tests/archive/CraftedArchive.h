// Crafted archives for tests: an archive written through the API whose
// directory entries are then patched the way damage or an attacker leaves
// them (loops, foreign parents, duplicate or empty names, extreme sizes and
// times). The directory's own writer stores the patched entry, so the rest
// of the archive stays consistent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"

namespace kv::archive::test {

// Patch receives the directory (to look up other slots) and the entry at Path.
using TEntryPatch = std::function<void(TDIRManager& Dir, TKBXDirEntry& Entry)>;

inline void PatchEntry(TParcelon& Archive, const std::string& Path, const TEntryPatch& Patch) {
  TDIRManager& dir = Archive.Directory();
  const int32_t slot = dir.ResolvePath(Path);
  ASSERT_GE(slot, 0) << Path;
  TKBXDirEntry e = dir.ReadItem(slot);
  Patch(dir, e);
  dir.WriteItem(slot, e);
}

inline void PatchEntry(const std::string& ArchiveFile, const std::string& Path,
                       const TEntryPatch& Patch, const std::string& Password = {}) {
  TParcelon a(ArchiveFile, TParcelon::kModeReadWrite, Password, "", "", 0);
  PatchEntry(a, Path, Patch);
}

}  // namespace kv::archive::test
