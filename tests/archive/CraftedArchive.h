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

// Stores Data under Name through the API.
inline void PutFile(TParcelon& Archive, const std::string& Name, const std::vector<uint8_t>& Data,
                    const std::string& Password = {}) {
  const int32_t h = Archive.FileOpen(Name, TParcelon::kModeCreate, Password);
  ASSERT_GE(h, 0) << Name;
  ASSERT_EQ(Archive.FileWrite(h, Data.data(), int32_t(Data.size())), int32_t(Data.size())) << Name;
  Archive.FileClose(h);
}

// The stored bytes of Name as read through the API (no decoding); empty when
// it does not open.
inline std::vector<uint8_t> GetFile(TParcelon& Archive, const std::string& Name) {
  const int32_t h = Archive.FileOpen(Name, 0);
  if (h < 0) return {};
  std::vector<uint8_t> out(size_t(Archive.FileGetSize(h)));
  Archive.FileRead(h, out.data(), int32_t(out.size()));
  Archive.FileClose(h);
  return out;
}

}  // namespace kv::archive::test
