// TDIRManager: the archive directory. Slots live in a chain of directory
// pages (P = D div 512 entries a page, slot s in page s div P); in memory all
// of them sit in a TDIRArray. It resolves paths ("\" or "/" between folders,
// case-insensitive), creates, opens, renames and searches entries, and keeps
// the open count of every slot and the current folder.
//
// Invariants: every change of an entry writes its whole page at once; the
// header's directory entry count counts every slot, deleted ones included; a
// folder is never moved into its own subtree, so parent chains never loop in
// a directory this class wrote (a damaged one is reported, never followed
// forever).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/DIRArray.h"
#include "archive/KBXNameCollation.h"
#include "archive/FreeSpaceManager.h"
#include "archive/PageFileManager.h"

namespace kv::archive {

// The host's find-data block of a search result.
struct TKBXFindData {
  int32_t Attributes = 0;
  int64_t CreationTime = 0;    // FILETIME, UTC
  int64_t LastAccessTime = 0;
  int64_t LastWriteTime = 0;
  uint32_t SizeHigh = 0;
  uint32_t SizeLow = 0;
  std::string Name;
};

// One search over a folder (FindFirst / FindNext / FindClose).
struct TKBXSearchRec {
  int32_t Time = 0;            // last write time as local DOS date-time
  int32_t Size = 0;            // low 32 bits of the size
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  int32_t FindHandle = -1;
  TKBXFindData FindData;
  int64_t FullSize = 0;        // the whole 64-bit size
  int32_t Slot = -1;           // the entry found
};

// Splits Path at the last separator that is not its final character. Folder
// is empty when the path began with that separator; HasFolder is false when
// there is no such separator. A trailing separator is dropped from Name.
void SplitArchivePath(const std::string& Path, bool& HasFolder, std::string& Folder,
                      std::string& Name);
// "name (n).ext": the n-th entry of one name where names must differ.
std::string NumberedName(const std::string& Name, int N);
// A name an entry may carry: not empty, not "." or "..", no separator and no
// control character.
bool IsValidEntryName(const std::string& Name);
// The wildcard match of archive searches ("*", "?", ASCII letters without case).
bool KBXMatchesMask(const std::string& Name, const std::string& Pattern);

class TDIRManager {
 public:
  TDIRManager(TPageFileManager& PageFileManager, TFreeSpaceManager& FreeSpaceManager);

  void Load();
  bool AddItem(const TKBXDirEntry& Entry, int32_t* Slot = nullptr);
  // Gives a directory without pages its first (empty) page: an encrypted
  // archive then always has a sealed page that tells a wrong password.
  bool EnsurePage();
  void WriteItem(int32_t Slot, const TKBXDirEntry& Entry);
  const TKBXDirEntry& ReadItem(int32_t Slot) const { return FArray.ReadItem(Slot); }
  int32_t SlotCount() const { return FArray.Count(); }

  // The live entry Name in folder Parent (-1 the root), or -1.
  int32_t FindChild(int32_t Parent, const std::string& Name) const { return FArray.Find(Parent, Name); }
  int32_t ResolvePath(const std::string& Path) const { return ResolvePathFrom(Path, FCurrentSlot); }
  int32_t ResolvePathFrom(const std::string& Path, int32_t Start) const;
  std::string GetFullPath(int32_t Slot) const;

  int32_t CreateFileEntry(const std::string& Name, const std::string& Password,
                          const std::string& Question, const std::string& Answer);
  int32_t OpenFileEntry(const std::string& Name, const std::string& Password,
                        std::string& PageKey);
  // Opens a slot directly (the rebuild), without password or time update.
  bool OpenSlot(int32_t Slot);
  void CloseFileEntry(int32_t Slot);
  int32_t GetOpenCount(int32_t Slot) const;

  bool RenameItem(const std::string& OldName, const std::string& NewName);
  bool CheckFilePassword(const std::string& Name, const std::string& Password) const;
  bool GetPasswordBlock(const std::string& Name, TKBXPasswordBlock& Block) const;
  void SetPasswordBlock(const std::string& Name, const TKBXPasswordBlock& Block);

  int32_t FindFirst(const std::string& Mask, int32_t Attr, TKBXSearchRec& SearchRec);
  // The entries of folder Folder (-1 the root) that a search with Pattern
  // and Attr finds, in search order.
  std::vector<int32_t> ListFolder(int32_t Folder, const std::string& Pattern, int32_t Attr) const;
  int32_t FindNext(TKBXSearchRec& SearchRec);
  void FindClose(TKBXSearchRec& SearchRec);

  const std::string& GetCurrentDir() const { return FCurrentPath; }
  bool SetCurrentDir(const std::string& Path);
  bool CreateDir(const std::string& Path);
  bool ForceDirectories(const std::string& Path);
  bool RemoveDir(const std::string& Path);
  bool DirectoryExists(const std::string& Path);

  // True when Slot is Ancestor or lies below it.
  bool IsInSubtree(int32_t Slot, int32_t Ancestor) const;

  int32_t LastError() const { return FLastError; }
  void SetLastError(int32_t Code) { FLastError = Code; }
  int32_t EntriesPerPage() const { return FPerPage; }
  // Directory pages up to which pages are taken one at a time; later ones
  // come an extent at a time.
  static constexpr int32_t kOwnExtentsFrom = 16;
  const std::vector<int32_t>& Pages() const { return FPages; }

 private:
  struct Search {
    bool Open = false;
    std::vector<int32_t> Slots;
    size_t Next = 0;
  };
  // Parent folder of a new entry named by Path, and its name; false when the
  // path names no valid entry in an existing folder.
  bool ParentAndName(const std::string& Path, int32_t& Parent, std::string& Name) const;
  void SavePage(int32_t PageIndex, const char* Who);
  bool AddPage();  // appends directory pages to the chain; false without space
  void FillSearchRec(TKBXSearchRec& Rec, int32_t Slot) const;

  TPageFileManager& FPFM;
  TFreeSpaceManager& FFSM;
  TDIRArray FArray;                 // every slot with its indexes
  std::vector<int32_t> FPages;      // directory pages in chain order
  int32_t FPerPage;                 // entries per page (P)
  std::vector<int32_t> FOpenCount;  // open handles per slot
  std::vector<Search> FSearches;    // open searches; a free position is reused
  std::set<int32_t> FFreeSlots;     // deleted slots, reused lowest first
  int32_t FLastError = 0;           // 0, or -17 when no page could be had
  int32_t FCurrentSlot = -1;        // current folder, -1 the root
  std::string FCurrentPath = "\\";  // its path text
};

}  // namespace kv::archive
