// A valid small archive (files at several levels, a folder, a file with its
// own password, optionally an archive password; in one file or in a chain of
// small parts) with random bytes changed, part headers included: open, read
// everything, export to a folder (nothing may appear outside it), repair,
// then open and read the result. Or salvage it (its part and file headers
// wiped as well, when the mode says so), then open and read that.
#include <algorithm>
#include <cstdlib>

#include "fuzz/ArchiveFuzzSupport.h"

namespace {
using namespace kv::archive;

// The starting archive, as the bytes of each of its files in the order they follow one another.
std::vector<std::vector<uint8_t>> Build(bool encrypted, bool parts) {
  kvfuzz::EmptyScratch();
  const std::string path = kvfuzz::Scratch() + "/seed.kbx";
  {
    TParcelon p(path, TParcelon::kModeCreate, false, encrypted ? "pw" : "", "", "", 0, kMinPageSize,
                2, parts ? 280 + 8 * kMinPageSize : -1);
    p.CreateDir("\\d");
    std::vector<uint8_t> text;
    for (int i = 0; i < 3000; ++i) text.push_back(uint8_t("hello archive "[i % 14] + (i % 97 == 0)));
    const uint8_t levels[] = {0, 2, 3, 8};
    for (uint8_t level : levels) {
      TKBXFileStream s(&p, "\\d\\f" + std::to_string(level), TParcelon::kModeCreate, "", "", "", level);
      s.Write(text.data(), int64_t(text.size()));
    }
    TKBXFileStream s(&p, "\\own", TParcelon::kModeCreate, "fpw", "", "", 2);
    s.Write(text.data(), 700);
  }
  std::vector<std::vector<uint8_t>> files;
  for (int i = 0; std::filesystem::exists(i == 0 ? path : path + std::to_string(i)); ++i)
    files.push_back(kvfuzz::ReadBytes(i == 0 ? path : path + std::to_string(i)));
  kvfuzz::EmptyScratch();
  return files;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::vector<uint8_t>> seeds[4] = {Build(false, false), Build(true, false),
                                                            Build(false, true), Build(true, true)};
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  std::vector<std::vector<uint8_t>> files = seeds[(mode & 1) | ((mode & 32) >> 4)];
  size_t total = 0;
  for (const auto& f : files) total += f.size();
  const std::string password = (mode & 1) ? "pw" : "";
  while (in.Size >= 3) {
    uint32_t at = uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8;
    at = (at * 7u) % uint32_t(total);
    size_t part = 0;
    while (at >= files[part].size()) at -= uint32_t(files[part++].size());
    files[part][at] ^= in.Byte() | 1;
  }
  std::vector<uint8_t>& bytes = files[0];
  if ((mode & 16) != 0) std::fill(bytes.begin(), bytes.begin() + 280 + 256, 0);
  kvfuzz::EmptyScratch();
  const std::string root = kvfuzz::Scratch();
  std::filesystem::create_directory(root + "/in");
  const std::string path = root + "/a.kbx";
  for (size_t i = 0; i < files.size(); ++i)
    kvfuzz::WriteBytes(i == 0 ? path : path + std::to_string(i), files[i].data(), files[i].size());
  // Opens the archive as repair or salvage left it and reads everything.
  auto readBack = [&] {
    try {
      TParcelon q(path, TParcelon::kModeReadOnly, false, password, "", "", 0, kDefaultPageSize,
                  kDefaultExtentPageCount, -1);
      int budget = 200;
      kvfuzz::ReadTree(q, "", budget);
    }
    KV_FUZZ_EXPECTED_ERRORS
  };
  if ((mode & 8) != 0) {
    std::string log;
    try {
      TParcelon::SalvageFile(path, password, log);
    }
    KV_FUZZ_EXPECTED_ERRORS
    readBack();
    return 0;
  }
  try {
    TParcelon p(path, TParcelon::kModeReadWrite, false, password, "", "", 0, kDefaultPageSize,
                kDefaultExtentPageCount, -1);
    p.OnPassword = [](TParcelon&, const std::string&, std::string& pw, bool& cancel) {
      cancel = pw == "fpw";
      pw = "fpw";
    };
    int budget = 200;
    kvfuzz::ReadTree(p, "", budget);
    try {
      p.ExportFiles("\\*.*", root + "/in/out", faAnyFile, true, omReplace);
    }
    KV_FUZZ_EXPECTED_ERRORS
    if (!kvfuzz::OnlyHolds(root, {"a.kbx", "in"}) || !kvfuzz::OnlyHolds(root + "/in", {"out"}))
      abort();
    std::string log;
    if ((mode & 2) != 0) p.RepairFile(log, (mode & 4) != 0);
  }
  KV_FUZZ_EXPECTED_ERRORS
  if ((mode & 2) != 0) readBack();
  return 0;
}
