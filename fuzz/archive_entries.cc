// Builds a small archive through the API, then overwrites fields of its
// directory entries with values from the input (sizes and times at and near
// the ends of their ranges, parents inside, outside and looping, names empty,
// repeated or unsafe, folder flags flipped) and exports, searches and
// rebuilds it. Nothing may crash, overflow or leave the export's folder.
#include <climits>

#include "fuzz/ArchiveFuzzSupport.h"

namespace {

int64_t Extreme(FuzzInput& in) {
  static const int64_t kValues[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT32_MAX, int64_t(INT32_MAX) + 1,
                                    INT64_MAX - 4095, INT64_MAX - 1, INT64_MAX,
                                    116444736000000000LL /* 1970 */, 2650467744000000000LL /* 10000 */};
  const uint8_t pick = in.Byte();
  if (pick < 2 * std::size(kValues)) return kValues[pick % std::size(kValues)];
  return int64_t(uint64_t(in.U32()) << 32 | in.U32());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv::archive;
  FuzzInput in{data, size};
  kvfuzz::EmptyScratch();
  const std::string base = kvfuzz::Scratch() + "/a.kbx";
  const std::string out = kvfuzz::Scratch() + "/out";
  try {
    TParcelon p(base, TParcelon::kModeCreate, "", "", "", 0);
    p.ForceDirectories("\\a\\b");
    const char* files[] = {"\\f", "\\a\\g", "\\a\\b\\h", "\\a\\b\\i"};
    for (const char* f : files) {
      const int32_t h = p.FileOpen(f, TParcelon::kModeCreate);
      std::vector<uint8_t> bytes(size_t(in.Byte()) * 40, 'x');
      p.FileWrite(h, bytes.data(), int32_t(bytes.size()));
      p.FileClose(h);
    }
    const int32_t slots = p.Directory().SlotCount();
    while (in.Size > 0) {
      const int32_t slot = int32_t(in.Byte() % uint32_t(slots));
      TKBXDirEntry e = p.Directory().ReadItem(slot);
      switch (in.Byte() % 8) {
        case 0: e.Size = Extreme(in); break;
        case 1: e.LastWriteTime = Extreme(in); break;
        case 2: e.CreationTime = e.LastAccessTime = Extreme(in); break;
        case 3: e.Parent = int32_t(in.Byte()) - 3; break;
        case 4: e.Name = std::string(in.Byte() % 4, char('a' + in.Byte() % 3)); break;
        case 5: e.Name = in.Byte() % 2 ? ".." : "x/y"; break;
        case 6: e.Folder = !e.Folder; break;
        case 7: e.FirstMapPage = int32_t(in.U32()); break;
      }
      p.Directory().WriteItem(slot, e);
    }
    TKBXSearchRec rec;
    if (p.FindFirst("\\*.*", faAnyFile, rec) == 0)
      while (p.FindNext(rec) == 0) {
      }
    p.FindClose(rec);
    try {
      p.ExportFiles("*.*", out, faAnyFile, true, omReplace);
    }
    KV_FUZZ_EXPECTED_ERRORS
    if (!kvfuzz::OnlyHolds(kvfuzz::Scratch(), {"a.kbx", "out"})) abort();
    std::string log;
    p.RepairFile(log, true);
  }
  KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
