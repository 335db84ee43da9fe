// A small database with a catalogue and one table, patched at the offsets
// the input names, then opened and walked: system directory, sessions file,
// table list, and each table's metadata, PFS map (with row scans) and locks
// file. Damage must give engine errors, never a crash, hang or huge
// allocation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

const TZYRLockParams kLocks{1, 0};

// mkstemp writes the final name over the X characters, so the template must be a writable array.
// It also creates the file; the descriptor is closed because later steps open the file by name.
std::string TempName() {
  char name[] = "/tmp/kv_catalogue_walk_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) abort();
  ::close(fd);
  return name;
}

// c is an int so that EOF stays distinct from a stored byte 0xFF.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// The database every input patches.
const std::vector<uint8_t>& Image(const std::string& name) {
  // The lambda runs once, on the first call, and later calls return the same bytes whatever name
  // they pass. Offsets in an input therefore mean the same place throughout a process.
  static const std::vector<uint8_t> image = [&] {
    TZYRDiskPageManager store(kLocks);
    store.CreateFile(name, 512, 8);
    TZYRSystemDirectory directory(&store);
    directory.CreateFile();
    TZYRActiveSessionsFile sessions(&store, kLocks);
    // Each CreateFile returns the page number that the directory records under a file id. Walk
    // looks the files up by these ids, so both must be added before Save.
    directory.AddFile(SystemFileActiveSessions, sessions.CreateFile(4));
    TZYRTableListFile list(&store);
    directory.AddFile(SystemFileTableList, list.CreateFile());
    directory.Save();
    // The record gathers the table's id and the start page of each of its files. It joins the list
    // only once all of them are set, since Walk reaches the table's files through these numbers
    // alone.
    TZYRTableListRecord r;
    r.SetName("Notes");
    r.SetTableID(list.GetNextTableID());
    TZYRTableMetadataFile meta(&store);
    r.SetMetadataPage(meta.CreateFile(SystemSessionID, 1));
    TZYRTableMostUpdatedFile most(&store);
    r.SetMostUpdatedPage(most.CreateFile(SystemSessionID, 1));
    TZYRTablePFSMapFile pfs(&store);
    r.SetPFSMapPage(pfs.CreateFile(1));
    TZYRTableLocksFile locks(&store, kLocks);
    r.SetTableLocksPage(locks.CreateFile(4, 1));
    list.AddTable(r);
    TZYRMemoryStream stream;
    // Longer than one 512-byte page.
    std::vector<uint8_t> bytes(700, 0x5A);
    stream.Write(bytes.data(), int64_t(bytes.size()));
    meta.WriteFromStream(SystemSessionID, r.GetMetadataPage(), stream);
    TZYRTablePageMapsManager maps(&store, 1, 4);
    maps.OpenMap(r.GetPFSMapPage(), false);
    // The three row pages get the values 2, 3 and 4, so a walk meets a different value on each.
    for (int i = 0; i < 3; ++i) {
      TZYRPage* p = maps.GetNewPage(SystemSessionID, PFSKindRows);
      maps.SetPageValue(SystemSessionID, p->GetPageNo(), uint16_t(i + 2), PFSKindRows);
      store.ReleasePage(p);
    }
    // The map is saved before the session's changes are applied, and the file is closed before it
    // is read back, so the image holds the finished database.
    maps.SaveMap(SystemSessionID);
    store.ApplyChanges(SystemSessionID);
    store.CloseFile();
    return ReadFile(name);
  }();
  return image;
}

// Follows page numbers from the directory to the table list and on to each table's files. Damage
// in the directory, sessions file or list ends the whole walk, while inside the loop metadata,
// page maps and locks are caught separately, so one bad part still lets the others be read.
void Walk(const std::string& name) {
  TZYRDiskPageManager store(kLocks);
  bool readOnly = false;
  store.OpenFile(name, readOnly, true, false);
  TZYRSystemDirectory directory(&store);
  directory.Load();
  TZYRActiveSessionsFile sessions(&store, kLocks);
  sessions.OpenFile(directory.GetFilePageNo(SystemFileActiveSessions));
  TZYRTableListFile list(&store);
  list.OpenFile(directory.GetFilePageNo(SystemFileTableList));
  list.Load();
  for (const TZYRTableListRecord& r : std::vector<TZYRTableListRecord>(list.GetRecords())) {
    try {
      TZYRTableMetadataFile meta(&store);
      TZYRMemoryStream stream;
      meta.ReadToStream(SystemSessionID, r.GetMetadataPage(), stream);
    } KV_FUZZ_EXPECTED_ERRORS
    try {
      TZYRTablePageMapsManager maps(&store, r.GetTableID(), 4);
      maps.OpenMap(r.GetPFSMapPage(), false);
      maps.LoadMap(SystemSessionID);
      // Damaged maps could lead the walk round in a circle and never give -1, so the count ends it
      // after 100000 pages.
      int guard = 0;
      for (int32_t p = maps.GetFirstRowsPage(SystemSessionID); p != -1 && guard < 100000;
           p = maps.GetNextRowsPage(SystemSessionID, p), ++guard)
        maps.GetRowsBeforePage(SystemSessionID, p);
      int32_t page;
      uint16_t ordinal;
      maps.FindPhysicalRow(SystemSessionID, 3, page, ordinal);
    } KV_FUZZ_EXPECTED_ERRORS
    try {
      TZYRTableLocksFile locks(&store, kLocks);
      locks.OpenFile(r.GetTableLocksPage());
    } KV_FUZZ_EXPECTED_ERRORS
  }
  store.CancelChanges(SystemSessionID);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = TempName();
  // A fresh copy for each input, so patches never build up from one run to the next.
  std::vector<uint8_t> image = Image(name);
  // Each three input bytes patch one byte: a 16-bit offset, then the value.
  FuzzInput in{data, size};
  while (in.Size >= 3) {
    uint32_t offset = in.Byte() | uint32_t(in.Byte()) << 8;
    // The remainder keeps the offset inside the image: if it were 4096 bytes long, offset 5000
    // would patch byte 904.
    image[offset % image.size()] = in.Byte();
  }
  // Mode "wb" empties the file first, so nothing an earlier walk wrote to it survives.
  FILE* f = std::fopen(name.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  try {
    Walk(name);
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
