// Shared by the archive fuzz targets: a private scratch folder, writing bytes
// to host files, walking every stored entry and reading it back.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/KBXDirEntry.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "fuzz/FuzzSupport.h"

namespace kvfuzz {

// A folder of this process, made once and emptied per input.
inline const std::string& Scratch() {
  static std::string dir = [] {
    std::string tmpl = "/dev/shm/kbxfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
  }();
  return dir;
}

inline void EmptyScratch() {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(Scratch(), ec))
    std::filesystem::remove_all(e.path(), ec);
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads every stored file below Folder (at most Budget entries); a damaged
// file may throw the archive's own error, which ends only that file.
inline void ReadTree(kv::archive::TParcelon& p, const std::string& Folder, int& Budget, int Depth = 0) {
  using namespace kv::archive;
  if (Depth > 40) return;
  TKBXSearchRec rec;
  std::vector<std::pair<std::string, bool>> found;
  for (int32_t rc = p.FindFirst(Folder + "\\*.*", faAnyFile, rec); rc == 0 && Budget-- > 0;
       rc = p.FindNext(rec))
    found.emplace_back(rec.Name, (rec.Attr & faDirectory) != 0);
  p.FindClose(rec);
  for (auto& [name, dir] : found) {
    if (name == "." || name == "..") continue;
    const std::string path = Folder + "\\" + name;
    if (dir) {
      ReadTree(p, path, Budget, Depth + 1);
      continue;
    }
    try {
      TKBXFileStream s(&p, path, TParcelon::kModeReadOnly);
      std::vector<uint8_t> buf(65536);
      int64_t total = 0;
      while (total < (64 << 20)) {
        int64_t got = s.Read(buf.data(), int64_t(buf.size()));
        if (got <= 0) break;
        total += got;
      }
    }
    KV_FUZZ_EXPECTED_ERRORS
  }
}

// Names in Dir other than the Allowed ones: files an export put outside its destination.
inline bool OnlyHolds(const std::string& Dir, const std::vector<std::string>& Allowed) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(Dir, ec)) {
    const std::string n = e.path().filename().string();
    bool ok = false;
    for (auto& a : Allowed) ok = ok || n == a || n.rfind(a, 0) == 0;
    if (!ok) {
      fprintf(stderr, "unexpected entry %s in %s\n", n.c_str(), Dir.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace kvfuzz
