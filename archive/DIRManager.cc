/*
 * Maps archive paths to directory slots and keeps the slots in memory and their pages on disk in
 * step. Load fills the array from the page chain; after that, lookups read memory alone, while
 * changes go through AddItem or WriteItem, which update the array and then rewrite the page
 * holding the slot. Path functions share one set of results: a slot number, -1 for the root, and
 * lower values for failure. The open counts, the free slots and the array are all indexed by the
 * same slot numbers, so they must change together.
 */
#include "archive/DIRManager.h"

#include <algorithm>
#include <cstring>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXPasswordBlock.h"

namespace kv::archive {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Passes the text through SetName so that a lookup compares the same form of the name that an
// entry would hold.
std::string CutName(const std::string& Name) {
  TKBXDirEntry e;
  e.SetName(Name);
  return e.Name;
}

bool SameLetter(char a, char b) {
  if (a == b) return true;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  return lower(a) == lower(b);
}

// Failed (i, j) states are remembered, so a mask of many '*' runs in
// polynomial time instead of trying every split of a long name.
bool MatchFrom(const std::string& n, size_t i, const std::string& p, size_t j,
               std::vector<bool>& Failed) {
  for (;;) {
    // A final '*' accepts whatever is left of the name, even nothing, so this test comes before
    // the one for an exhausted name.
    if (p.size() - j == 1 && p[j] == '*') return true;
    if (j == p.size()) return i == n.size();
    if (i == n.size()) return false;
    if (p[j] == '*') {
      for (size_t k = i; k < n.size(); ++k) {
        // The state is the name position and the pattern position after the '*', flattened into
        // one index. For "ab.txt" against "*.txt", k = 0 and k = 1 fail on '.' and mark states 1
        // and 7 (a row is 6 wide); k = 2 matches.
        const size_t state = k * (p.size() + 1) + j + 1;
        if (Failed[state]) continue;
        if (MatchFrom(n, k, p, j + 1, Failed)) return true;
        Failed[state] = true;
      }
      return false;
    }
    if (p[j] != '?' && !SameLetter(p[j], n[i])) return false;
    ++i;
    ++j;
  }
}

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

void SplitArchivePath(const std::string& Path, bool& HasFolder, std::string& Folder,
                      std::string& Name) {
  HasFolder = false;
  Folder.clear();
  Name = Path;
  if (Path.empty()) return;
  size_t end = Path.size();
  if (IsSep(Path[end - 1])) --end;  // a trailing separator belongs to no name
  size_t cut = std::string::npos;
  for (size_t i = end; i-- > 0;)
    if (IsSep(Path[i])) {
      cut = i;
      break;
    }
  // "\docs\a.txt" gives Folder "\docs" and Name "a.txt"; "\a" gives an empty Folder with HasFolder
  // true, meaning the root; "docs\" gives Name "docs" and no folder. A lone separator leaves Name
  // empty.
  Name = Path.substr(cut == std::string::npos ? 0 : cut + 1, end - (cut == std::string::npos ? 0 : cut + 1));
  if (cut == std::string::npos) return;
  HasFolder = true;
  Folder = Path.substr(0, cut);
}

std::string NumberedName(const std::string& Name, int N) {
  // Only the last dot starts an extension, and a dot in first place does not count: with N = 2,
  // "a.tar.gz" becomes "a.tar (2).gz", and ".profile" becomes ".profile (2)".
  const size_t dot = Name.rfind('.');
  const std::string tag = " (" + std::to_string(N) + ")";
  return dot != std::string::npos && dot > 0 ? Name.substr(0, dot) + tag + Name.substr(dot)
                                             : Name + tag;
}

bool IsValidEntryName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  // The bytes are read as unsigned, because a signed char above 127 would be negative and fail the
  // test for control characters.
  for (unsigned char c : Name)
    if (c < 32 || c == 127 || IsSep(char(c))) return false;
  return true;
}

bool KBXMatchesMask(const std::string& Name, const std::string& Pattern) {
  // Under this mask a name without a dot matches too, which the general matcher would refuse.
  if (Pattern == "*.*") return true;
  std::vector<bool> failed((Name.size() + 1) * (Pattern.size() + 1), false);
  return MatchFrom(Name, 0, Pattern, 0, failed);
}

TDIRManager::TDIRManager(TPageFileManager& PageFileManager, TFreeSpaceManager& FreeSpaceManager)
    : FPFM(PageFileManager),
      FFSM(FreeSpaceManager),
      FPerPage(PageFileManager.GetPageDataSize() / kDirEntrySize) {
  Load();
}

// Rebuilds all slot state from the pages, so open counts and searches from before the call are
// gone. It throws on damage rather than keep a partly read directory in use.
void TDIRManager::Load() {
  const auto& h = FPFM.Header();
  FArray.Clear();
  FPages.clear();
  FOpenCount.clear();
  FSearches.clear();
  if (FPerPage < 1) throw EKBXException("TDIRManager.Load - page size too small for a directory");
  const int64_t pages = h.DirPageCount, entries = h.DirEntryCount;
  // The counts come from the stored header, so they are checked before they size any memory. The
  // 64-bit types keep the product of pages and entries per page from overflowing.
  if (pages < 0 || entries < 0 || entries > pages * FPerPage || pages >= std::max(h.TotalPageCount, 1))
    throw EKBXException("TDIRManager.Load - the directory is damaged, pages = " + Num(pages) +
                        ", entries = " + Num(entries));
  TKBXPageRecord rec;
  FPFM.InitPage(rec);
  const int32_t bytes = FPerPage * kDirEntrySize;
  // Marks the pages already visited. A chain that returns to an earlier page is reported at once
  // instead of loading the same entries twice.
  std::vector<bool> seen(size_t(std::max(h.TotalPageCount, 1)), false);
  FArray.Reserve(int32_t(entries));  // one allocation for every slot
  int32_t page = h.FirstDirPage;
  for (int64_t i = 0; i < pages; ++i) {
    if (page < 1 || page >= h.TotalPageCount || seen[size_t(page)])
      throw EKBXException("TDIRManager.Load - can not load page, pageNo = " + Num(page));
    // A run of directory pages (see AddPage) is read with one call.
    if (i > 0 && page == FPages.back() + 1)
      FPFM.ReadAhead(page, int32_t(std::min<int64_t>(pages - i, std::max(h.ExtentPageCount, 1))));
    if (!FPFM.ReadPage(rec, page, false, std::string(), bytes, pkDirectory))
      throw EKBXException("TDIRManager.Load - can not load page, pageNo = " + Num(page));
    seen[size_t(page)] = true;
    FPages.push_back(page);
    // The last pages may be partly filled or empty, so the loop also stops at the entry count.
    // With 7 entries a page and 10 entries in all, the second page yields slots 7 to 9.
    for (int32_t k = 0; k < FPerPage && i * FPerPage + k < entries; ++k)
      FArray.AppendStored(rec.Data.data() + size_t(k) * kDirEntrySize);
    page = rec.Header.NextPage;
  }
  FOpenCount.assign(size_t(FArray.Count()), 0);
  FFreeSlots.clear();
  for (int32_t s = 0; s < FArray.Count(); ++s)
    if (FArray.ReadItem(s).Deleted) FFreeSlots.insert(s);
}

// Builds the page afresh from the array instead of patching the stored one, so the array must
// already hold the change when this is called. The link to the next page comes from FPages, which
// must be current as well.
void TDIRManager::SavePage(int32_t PageIndex, const char* Who) {
  TKBXPageRecord rec;
  FPFM.InitPage(rec);
  const int32_t bytes = FPerPage * kDirEntrySize;
  std::fill(rec.Data.begin(), rec.Data.begin() + bytes, 0);
  for (int32_t k = 0; k < FPerPage; ++k) {
    // With 7 entries a page, page index 2 covers slots 14 to 20. Places past the last slot stay
    // zero from the fill above.
    int32_t slot = PageIndex * FPerPage + k;
    if (slot >= FArray.Count()) break;
    FArray.ReadItem(slot).Encode(rec.Data.data() + size_t(k) * kDirEntrySize);
  }
  rec.Header.NextPage = size_t(PageIndex) + 1 < FPages.size() ? FPages[size_t(PageIndex) + 1] : -1;
  rec.Header.PageKind = pkDirectory;
  rec.Header.Cipher = FPFM.Header().Encrypted ? ckRijndael : ckNone;
  rec.Header.ChecksumKind = csXor;
  int32_t page = FPages[size_t(PageIndex)];
  if (!FPFM.WritePage(rec, page, std::string(), bytes))
    throw EKBXException(std::string(Who) + " - can not save page, pageNo = " + Num(page));
}

// A small directory takes its pages one at a time among the files'. Past
// kOwnExtentsFrom pages it takes a whole extent of pages at once, chained
// and empty, so that a large directory lies in runs that Load reads with one
// call each (pages scattered among the files' cost one read each).
bool TDIRManager::AddPage() {
  auto& h = FPFM.Header();
  std::vector<int32_t> list;
  // The comparison is strict: with 16 pages the next one is still taken singly, and runs begin
  // once there are 17.
  const bool run = int32_t(FPages.size()) > kOwnExtentsFrom;
  // A run takes a wholly free extent, never the free pages left near the last page.
  const int32_t hint = run ? -1 : FPages.empty() ? h.FirstManagedPage : FPages.back();
  if (!FFSM.GetPages(run ? std::max(h.ExtentPageCount, 1) : 1, hint, list, FPages.size() > 8) || list.empty()) {
    FLastError = kbxErrNoSpace;
    return false;
  }
  const size_t first = FPages.size();
  // The new pages join FPages before any is saved, since SavePage takes both the page number and
  // the next link from there.
  FPages.insert(FPages.end(), list.begin(), list.end());
  // A run's pages are written, empty, before the chain reaches them (a
  // single page is written by the caller with its first entry).
  if (list.size() > 1)
    for (size_t k = list.size(); k-- > 0;) SavePage(int32_t(first + k), "TDIRManager.AddPage");
  // The old last page is linked only now, after the pages of a run exist on disk. A first page has
  // no predecessor, so the header points to it instead.
  if (first > 0) {
    TKBXPageRecord last;
    int32_t lastNo = FPages[first - 1];
    if (!FPFM.ReadPage(last, lastNo, false, std::string(), 0))
      throw EKBXException("TDIRManager.AddItem - can not load last page, pageNo = " + Num(lastNo));
    last.Header.NextPage = list[0];
    if (!FPFM.WritePage(last, lastNo, std::string(), 0))
      throw EKBXException("TDIRManager.AddItem - can not save last page, pageNo = " + Num(lastNo));
  } else {
    h.FirstDirPage = list[0];
  }
  // This changes the header in memory only; EnsurePage and AddItem store it with SaveHeader once
  // the page itself is written.
  h.DirPageCount = int32_t(FPages.size());
  return true;
}

bool TDIRManager::EnsurePage() {
  if (!FPages.empty()) return true;
  if (!AddPage()) return false;
  SavePage(0, "TDIRManager.EnsurePage");  // an empty page: every slot zero
  FPFM.SaveHeader();
  return true;
}

bool TDIRManager::AddItem(const TKBXDirEntry& Entry, int32_t* Slot) {
  // A deleted slot is reused before the directory grows. The header needs no save here, because
  // its entry count already includes that slot.
  if (!FFreeSlots.empty()) {
    int32_t s = *FFreeSlots.begin();
    WriteItem(s, Entry);
    if (Slot) *Slot = s;
    return true;
  }
  auto& h = FPFM.Header();
  // The pages are full exactly when their capacity equals the slot count. After a run was added
  // its spare pages keep this false, so later calls fill those first.
  if (int64_t(FPages.size()) * FPerPage == FArray.Count() && !AddPage()) return false;
  int32_t s = FArray.Append(Entry);
  FOpenCount.push_back(0);
  if (Entry.Deleted) FFreeSlots.insert(s);
  h.DirEntryCount = FArray.Count();
  // The entry's page goes out before the header, so the stored entry count does not run ahead of
  // the entry it counts.
  SavePage(s / FPerPage, "TDIRManager.AddItem");
  FPFM.SaveHeader();
  if (Slot) *Slot = s;
  return true;
}

void TDIRManager::WriteItem(int32_t Slot, const TKBXDirEntry& Entry) {
  // UpdateItem throws on an invalid slot, so this comes first and protects the indexing of
  // FOpenCount below.
  FArray.UpdateItem(Slot, Entry);
  if (Entry.Deleted) {
    FOpenCount[size_t(Slot)] = 0;
    FFreeSlots.insert(Slot);
  } else {
    FFreeSlots.erase(Slot);
  }
  SavePage(Slot / FPerPage, "TDIRManager.WriteItem");
}

// Returns a slot, or -1 for the root. -2 means a malformed path or a name found nowhere; -3 means
// the name is live but not in the folder reached, or a parent link is out of range. Callers test
// for values below -1 when the root is acceptable and below 0 when it is not.
int32_t TDIRManager::ResolvePathFrom(const std::string& Path, int32_t Start) const {
  const int32_t count = FArray.Count();
  if (Path.empty() || Start < -1 || Start >= count) return -2;
  if (Path.size() == 1 && IsSep(Path[0])) return -1;
  int32_t cur = Start;
  size_t i = 0;
  if (IsSep(Path[0])) {
    cur = -1;
    i = 1;
  }
  while (i < Path.size()) {
    size_t j = i;
    while (j < Path.size() && !IsSep(Path[j])) ++j;
    // An empty component, as in "a\\b" with two separators, is refused. One trailing separator
    // passes, because i then equals the path length and the loop ends.
    if (j == i) return -2;
    std::string comp = Path.substr(i, j - i);
    if (comp == "..") {
      if (cur >= count) return -3;
      // At the root ".." changes nothing, so extra ones cannot climb above it.
      if (cur >= 0) cur = FArray.ReadItem(cur).Parent;
      if (cur < -1 || cur >= count) return -3;
    } else {
      comp = CutName(comp);
      int32_t next = FArray.Find(cur, comp);
      if (next < 0) return FArray.NameExists(comp) ? -3 : -2;
      cur = next;
    }
    i = j + 1;
  }
  return cur;
}

std::string TDIRManager::GetFullPath(int32_t Slot) const {
  if (!FArray.Valid(Slot)) return "\\";
  // The names are gathered first and joined once: linear in the depth.
  std::vector<const std::string*> names;
  int32_t s = Slot;
  // The walk goes from the entry upward and ends when the parent is -1, which is not a valid slot.
  // No chain without a loop can be longer than the slot count, so a higher step count proves
  // damage.
  for (int32_t steps = 0; FArray.Valid(s); ++steps) {
    if (steps > FArray.Count())
      throw EKBXException("TDIRManager.GetFullPath - the directory is damaged, the parent chain of entry " +
                          Num(Slot) + " loops");
    const auto& e = FArray.ReadItem(s);
    names.push_back(&e.Name);
    if (e.Parent == s) break;
    s = e.Parent;
  }
  std::string path;
  // The names were collected from the leaf up and are joined in reverse: "a.txt", then "docs",
  // gives "\docs\a.txt".
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + **it;
  return path;
}

bool TDIRManager::IsInSubtree(int32_t Slot, int32_t Ancestor) const {
  for (int32_t steps = 0; FArray.Valid(Slot) && steps <= FArray.Count(); ++steps) {
    if (Slot == Ancestor) return true;
    int32_t parent = FArray.ReadItem(Slot).Parent;
    if (parent == Slot) return false;
    Slot = parent;
  }
  // Reached when the walk has left the valid slots, normally at -1. It makes the answer true when
  // Ancestor is the root.
  return Slot == Ancestor;
}

bool TDIRManager::ParentAndName(const std::string& Path, int32_t& Parent, std::string& Name) const {
  bool hasFolder;
  std::string folder;
  SplitArchivePath(Path, hasFolder, folder, Name);
  // The name is cut before it is validated, so the check applies to the text that will be stored.
  Name = CutName(Name);
  if (!IsValidEntryName(Name)) return false;
  if (!hasFolder)
    Parent = FCurrentSlot;
  else if (folder.empty())
    Parent = -1;
  else
    Parent = ResolvePath(folder);
  if (Parent < -1) return false;
  // Resolving alone is not enough, since the path may lead to a file, and only a folder may hold
  // entries.
  return Parent == -1 || FArray.ReadItem(Parent).Folder;
}

// Returns the new slot, or -1 when the path is unusable or no page could be had. The entry is
// marked protected only when a password is given.
int32_t TDIRManager::CreateFileEntry(const std::string& Name, const std::string& Password,
                                     const std::string& Question, const std::string& Answer) {
  if (Name.empty() || (Name.size() == 1 && IsSep(Name[0]))) return -1;
  TKBXDirEntry e;
  if (!ParentAndName(Name, e.Parent, e.Name)) return -1;
  if (!Password.empty()) {
    e.Encrypted = true;
    MakePasswordBlock(e.PasswordBlock, Password, Question, Answer);
  }
  e.CreationTime = e.LastWriteTime = e.LastAccessTime = NowFileTime();
  int32_t slot = -1;
  return AddItem(e, &slot) ? slot : -1;
}

int32_t TDIRManager::OpenFileEntry(const std::string& Name, const std::string& Password,
                                   std::string& PageKey) {
  int32_t slot = ResolvePath(Name);
  if (slot < 0 || FArray.ReadItem(slot).Folder) return -1;
  // Each successful open adds one here and needs a matching CloseFileEntry; until then RenameItem
  // refuses the entry.
  ++FOpenCount[size_t(slot)];
  PageKey.clear();
  TKBXDirEntry e = FArray.ReadItem(slot);
  // A failed password check does not fail the open: the slot is returned with PageKey empty. An
  // unprotected entry also gives an empty key, so callers that must tell the two apart need
  // CheckFilePassword.
  if (e.Encrypted && !CheckPassword(e.PasswordBlock, Password, PageKey)) PageKey.clear();
  if (!FPFM.ReadOnly()) {
    // The access time is stored through WriteItem, so opening a file costs a page write unless the
    // archive is read-only. The open count survives, as WriteItem clears it only for deleted
    // entries.
    e.LastAccessTime = NowFileTime();
    WriteItem(slot, e);
  }
  return slot;
}

bool TDIRManager::OpenSlot(int32_t Slot) {
  if (!FArray.Valid(Slot) || FArray.ReadItem(Slot).Deleted || FArray.ReadItem(Slot).Folder) return false;
  ++FOpenCount[size_t(Slot)];
  return true;
}

void TDIRManager::CloseFileEntry(int32_t Slot) {
  // The count stops at zero, so a surplus close has no effect.
  if (FArray.Valid(Slot) && FOpenCount[size_t(Slot)] > 0) --FOpenCount[size_t(Slot)];
}

int32_t TDIRManager::GetOpenCount(int32_t Slot) const {
  return FArray.Valid(Slot) ? FOpenCount[size_t(Slot)] : -1;
}

bool TDIRManager::RenameItem(const std::string& OldName, const std::string& NewName) {
  // Both paths are resolved before anything changes. A result of -1 or more means NewName is
  // already taken, the root included.
  int32_t existing = ResolvePath(NewName);
  int32_t slot = ResolvePath(OldName);
  if (existing >= -1) {
    // Only a change of letter case may rename onto the entry itself.
    if (existing != slot || KBXCompareNames(OldName.c_str(), NewName.c_str()) != 0) return false;
  }
  if (slot < 0 || FOpenCount[size_t(slot)] > 0) return false;
  bool hasFolder;
  std::string folder, name;
  SplitArchivePath(NewName, hasFolder, folder, name);
  name = CutName(name);
  if (!IsValidEntryName(name)) return false;
  int32_t target = FCurrentSlot;
  if (hasFolder) {
    target = folder.empty() ? -1 : ResolvePath(folder);
    if (target < -1) {
      // Missing destination folders are made on the way, and they remain if a later check refuses
      // the rename. Adding them can move the entries in memory, so the entry is copied only after
      // this step.
      if (!ForceDirectories(folder)) return false;
      target = ResolvePath(folder);
      if (target < -1) return false;
    }
  }
  if (target >= 0 && !FArray.ReadItem(target).Folder) return false;
  // A folder moved into its own subtree would make its parent chain a loop.
  if (FArray.ReadItem(slot).Folder && IsInSubtree(target, slot)) return false;
  TKBXDirEntry e = FArray.ReadItem(slot);
  e.Parent = target;
  // The slot number stays the same through a move, so children of a renamed folder, which refer to
  // it by slot, need no change.
  e.Name = name;
  e.LastWriteTime = e.LastAccessTime = NowFileTime();
  WriteItem(slot, e);  // one page write: the entry is never absent
  return true;
}

bool TDIRManager::CheckFilePassword(const std::string& Name, const std::string& Password) const {
  int32_t slot = ResolvePath(Name);
  if (slot < 0) return false;
  const auto& e = FArray.ReadItem(slot);
  // An unprotected entry accepts any password, the empty one included.
  if (!e.Encrypted) return true;
  std::string key;
  return CheckPassword(e.PasswordBlock, Password, key);
}

bool TDIRManager::GetPasswordBlock(const std::string& Name, TKBXPasswordBlock& Block) const {
  int32_t slot = ResolvePath(Name);
  if (slot < 0) return false;
  Block = FArray.ReadItem(slot).PasswordBlock;
  return true;
}

void TDIRManager::SetPasswordBlock(const std::string& Name, const TKBXPasswordBlock& Block) {
  int32_t slot = ResolvePath(Name);
  if (slot < 0) return;
  TKBXDirEntry e = FArray.ReadItem(slot);
  e.PasswordBlock = Block;
  // A block makes the file protected; an all-zero one leaves it open to all.
  e.Encrypted = std::any_of(Block.begin(), Block.end(), [](uint8_t b) { return b != 0; });
  WriteItem(slot, e);
}

void TDIRManager::FillSearchRec(TKBXSearchRec& Rec, int32_t Slot) const {
  const auto& e = FArray.ReadItem(Slot);
  Rec.Time = FileTimeToLocalDos(e.LastWriteTime);
  // Size takes the low 32 bits as a signed number, so a file of 3221225472 bytes shows as
  // -1073741824. FullSize carries the real value.
  Rec.Size = int32_t(uint32_t(uint64_t(e.Size)));
  Rec.FullSize = e.Size;
  Rec.Attr = e.Attributes;
  Rec.Name = e.Name;
  Rec.Slot = Slot;
  Rec.FindData.Attributes = e.Attributes;
  Rec.FindData.CreationTime = e.CreationTime;
  Rec.FindData.LastAccessTime = e.LastAccessTime;
  Rec.FindData.LastWriteTime = e.LastWriteTime;
  Rec.FindData.SizeHigh = 0;
  Rec.FindData.SizeLow = uint32_t(uint64_t(e.Size));
  Rec.FindData.Name = e.Name;
}

int32_t TDIRManager::FindFirst(const std::string& Mask, int32_t Attr, TKBXSearchRec& SearchRec) {
  SearchRec.FindHandle = -1;
  // Entries with these four attributes are left out unless Attr asks for them. Attr = faDirectory
  // admits folders and still hides hidden, system and volume entries; plain files pass in either
  // case.
  SearchRec.ExcludeAttr = (faHidden | faSysFile | faVolumeID | faDirectory) & ~Attr;
  bool hasFolder;
  std::string folder, pattern;
  SplitArchivePath(Mask, hasFolder, folder, pattern);
  int32_t dir = FCurrentSlot;
  if (hasFolder) dir = folder.empty() ? -1 : ResolvePath(folder);
  if (dir < -1) return -2;
  // The matching slots are fixed at this moment, so entries added later do not join the search.
  // The result is -2 for a folder that does not resolve and -5 when nothing matches.
  std::vector<int32_t> found = ListFolder(dir, pattern, Attr);
  if (found.empty()) return -5;
  size_t h = 0;
  while (h < FSearches.size() && FSearches[h].Open) ++h;
  if (h == FSearches.size()) FSearches.emplace_back();
  // Next starts at 1 because the first match is returned by this very call. The position in
  // FSearches is the handle.
  FSearches[h] = Search{true, std::move(found), 1};
  SearchRec.FindHandle = int32_t(h);
  FillSearchRec(SearchRec, FSearches[h].Slots[0]);
  return 0;
}

std::vector<int32_t> TDIRManager::ListFolder(int32_t Folder, const std::string& Pattern,
                                             int32_t Attr) const {
  const int32_t exclude = (faHidden | faSysFile | faVolumeID | faDirectory) & ~Attr;
  std::vector<int32_t> found;
  for (int32_t s : FArray.Children(Folder)) {
    const auto& e = FArray.ReadItem(s);
    if ((e.Attributes & exclude) == 0 && KBXMatchesMask(e.Name, Pattern)) found.push_back(s);
  }
  return found;
}

int32_t TDIRManager::FindNext(TKBXSearchRec& SearchRec) {
  // An unknown handle and an exhausted search both give -5; a handle whose search has been closed
  // gives -4.
  if (SearchRec.FindHandle < 0 || size_t(SearchRec.FindHandle) >= FSearches.size()) return -5;
  auto& s = FSearches[size_t(SearchRec.FindHandle)];
  if (!s.Open) return -4;
  if (s.Next >= s.Slots.size()) return -5;
  FillSearchRec(SearchRec, s.Slots[s.Next++]);
  return 0;
}

void TDIRManager::FindClose(TKBXSearchRec& SearchRec) {
  if (SearchRec.FindHandle >= 0 && size_t(SearchRec.FindHandle) < FSearches.size())
    FSearches[size_t(SearchRec.FindHandle)] = Search{};
  // With the handle cleared, closing the same record again does nothing, even if its old position
  // now serves another search.
  SearchRec.FindHandle = -1;
}

bool TDIRManager::SetCurrentDir(const std::string& Path) {
  int32_t slot = ResolvePath(Path);
  if (slot < -1 || (slot >= 0 && !FArray.ReadItem(slot).Folder)) return false;
  FCurrentSlot = slot;
  // The path text is built from the slot, so it shows the names as stored, not as the caller typed
  // them, and has no ".." in it.
  FCurrentPath = GetFullPath(slot);
  return true;
}

bool TDIRManager::DirectoryExists(const std::string& Path) {
  if (Path == "\\" || Path == "/" || Path == ".") return true;
  int32_t slot = ResolvePath(Path);
  if (slot == -1) return true;
  // A file of that name counts too, so no folder is made where a file is.
  return slot >= 0 && (FArray.ReadItem(slot).Attributes & (faHidden | faSysFile | faVolumeID)) == 0;
}

bool TDIRManager::CreateDir(const std::string& Path) {
  // DirectoryExists also answers for files, so neither a folder nor a visible file of that name is
  // doubled.
  if (Path.empty() || (Path.size() == 1 && IsSep(Path[0])) || DirectoryExists(Path)) return false;
  TKBXDirEntry e;
  if (!ParentAndName(Path, e.Parent, e.Name)) return false;
  e.CreationTime = e.LastWriteTime = e.LastAccessTime = NowFileTime();
  // Both marks are needed: searches filter on the attribute, while path checks and RemoveDir look
  // at Folder.
  e.Attributes = faDirectory;
  e.Folder = true;
  return AddItem(e);
}

// One walk down the path, finding or making each folder from the folder
// before it: linear in the path's length whatever its depth (a lookup from
// the root per level, and a copy of the path per level, made it quadratic).
bool TDIRManager::ForceDirectories(const std::string& Path) {
  if (Path.empty()) return false;
  int32_t cur = FCurrentSlot;
  size_t i = 0;
  if (IsSep(Path[0])) {
    cur = -1;
    i = 1;
  }
  // The components, empty ones (doubled or trailing separators) left out.
  std::vector<std::pair<size_t, size_t>> parts;
  // The bound includes the path length so that the last component is reached. The path "a\\b\"
  // with a doubled separator gives the pairs (0, 1) and (3, 1); its empty pieces are skipped.
  for (size_t j = i; i <= Path.size(); i = j + 1) {
    j = i;
    while (j < Path.size() && !IsSep(Path[j])) ++j;
    if (j > i) parts.emplace_back(i, j - i);
  }
  if (parts.empty()) return false;  // the root or the current folder: nothing to make
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    // Failure on the last component returns false, while failure on an earlier one throws. Folders
    // already made on the way are kept in both cases.
    auto fail = [&]() {
      if (last) return false;
      throw EKBXException("TDIRManager.ForceDirectories - ForceDirectories error!");
    };
    const std::string comp = Path.substr(parts[k].first, parts[k].second);
    if (comp == "..") {
      if (cur >= 0) cur = FArray.ReadItem(cur).Parent;
      if (cur < -1 || cur >= FArray.Count() || (cur >= 0 && !FArray.ReadItem(cur).Folder)) return fail();
      continue;
    }
    const std::string name = CutName(comp);
    if (!IsValidEntryName(name)) return fail();
    const int32_t found = FArray.Find(cur, name);
    if (found >= 0) {
      if (!FArray.ReadItem(found).Folder) return fail();
      cur = found;
      continue;
    }
    TKBXDirEntry e;
    e.Parent = cur;
    e.Name = name;
    e.CreationTime = e.LastWriteTime = e.LastAccessTime = NowFileTime();
    e.Attributes = faDirectory;
    e.Folder = true;
    // AddItem puts the new slot into cur, so the next component is looked up and made inside the
    // folder just created.
    if (!AddItem(e, &cur)) return fail();
  }
  return true;
}

bool TDIRManager::RemoveDir(const std::string& Path) {
  int32_t slot = ResolvePath(Path);
  if (slot < 0) return false;  // the root is never removed
  TKBXDirEntry e = FArray.ReadItem(slot);
  // Only an empty folder may go, since its children would keep a parent slot that AddItem may give
  // to another entry.
  if (!e.Folder || !FArray.Children(slot).empty()) return false;
  // Removal only marks the entry. WriteItem then drops it from the indexes and offers the slot for
  // reuse, and the slot count stays as it was.
  e.Deleted = true;
  e.LastWriteTime = e.LastAccessTime = NowFileTime();
  WriteItem(slot, e);
  return true;
}

}  // namespace kv::archive
