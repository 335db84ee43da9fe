// The archive object's export to the host and the opening of a stored file
// with its application.
//
// Invariants: nothing is written outside the destination folder; every
// stored name is checked before it reaches the host, no link is followed,
// and the process's current folder never changes. The tree is walked
// without recursion, each entry once, so time and memory grow with the
// number of entries, never with the square of the depth. A bad entry (an
// unsafe name, a damaged size or map, a password not given, a broken folder
// chain) is left out and listed among the problems; the export goes on.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/HostWriterPool.h"
#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/KBXHostFile.h"
#include "archive/KBXNameCollation.h"
#include "archive/Parcelon.h"
#include "platform/os/TemporaryFile.h"

namespace kv::archive {

namespace {

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// Names compared as the archive compares them (without regard to case), so
// entries that one case-insensitive host folder could not hold apart differ.
struct FoldedLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return KBXCompareNames(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace

bool IsTemporaryEntryName(const std::string& Name) {
  for (const char* tag : {kTempImportTag, kTempCopyTag}) {
    const size_t at = Name.rfind(tag);
    if (at == std::string::npos || at == 0) continue;
    const size_t digits = at + std::char_traits<char>::length(tag);
    if (digits < Name.size() &&
        std::all_of(Name.begin() + long(digits), Name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

std::string TParcelon::ExportPathOf(const std::vector<ExportEntryRef>& Items, int32_t Index,
                                    const std::string& Start, bool Host) const {
  std::vector<const std::string*> names;
  for (int32_t i = Index; i >= 0; i = Items[size_t(i)].Parent)
    names.push_back(Host ? &Items[size_t(i)].HostName : &FDIR->ReadItem(Items[size_t(i)].Slot).Name);
  std::string path = Host ? std::string() : Start;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += Host ? '/' : '\\';
    path += **it;
  }
  return path;
}

void TParcelon::ExportFiles(const std::string& Mask, const std::string& DestFolder, int32_t Attr,
                            bool Recursive, int OverwriteMode) {
  FExportProblems.clear();
  const std::string dest = DestFolder.empty() ? std::string(".") : DestFolder;
  THostFolder root = THostFolder::OpenPath(dest);
  // A destination that cannot be made is a failure the caller must hear of, not an empty export.
  if (!root.Valid())
    throw EKBXException("Error in TParcelon.ExportFiles - folder '" + dest + "' cannot be created.");
  FCancel = false;
  Progress(0);
  bool hasFolder;
  std::string folder, pattern;
  SplitArchivePath(Mask, hasFolder, folder, pattern);
  if (pattern.empty()) pattern = "*.*";
  const int32_t start = hasFolder ? (folder.empty() ? -1 : FDIR->ResolvePath(folder))
                                  : FDIR->ResolvePath(FDIR->GetCurrentDir());
  if (start < -1 || (start >= 0 && !FDIR->ReadItem(start).Folder)) return;
  std::string startPath = FDIR->GetFullPath(start);
  if (startPath.back() != '\\') startPath += '\\';

  // Collect in search order, each folder followed by what lies below it.
  std::vector<ExportEntryRef> items;
  std::vector<bool> reached(size_t(FDIR->SlotCount()), false);
  struct Frame {
    int32_t Item;                // folder item, -1 the start folder
    size_t PathBytes;            // bytes of its host path below the destination
    std::vector<int32_t> Slots;  // its entries found
    size_t Next = 0;
    std::set<std::string, FoldedLess> Used;  // host names given in this folder
  };
  std::vector<Frame> stack;
  auto open = [&](int32_t item, int32_t folderSlot, size_t pathBytes) {
    Frame f;
    f.Item = item;
    f.PathBytes = pathBytes;
    f.Slots = FDIR->ListFolder(folderSlot, pattern, Attr);
    stack.push_back(std::move(f));
  };
  open(-1, start, 0);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.Next == f.Slots.size()) {
      stack.pop_back();
      continue;
    }
    const int32_t slot = f.Slots[f.Next++];
    reached[size_t(slot)] = true;
    const TKBXDirEntry& e = FDIR->ReadItem(slot);
    if (e.Folder && !Recursive) continue;
    if (!e.Folder && IsTemporaryEntryName(e.Name)) continue;  // a copy a stopped writer left
    auto where = [&] { return ExportPathOf(items, f.Item, startPath, false) + (f.Item < 0 ? "" : "\\") + e.Name; };
    if (e.Name.empty()) {
      FExportProblems.push_back({where(), "the entry has no name"});
      continue;
    }
    if (!IsSafeHostName(e.Name)) {
      FExportProblems.push_back({where(), e.Folder ? "unsafe folder name" : "unsafe file name"});
      continue;
    }
    // Two entries of one name in a folder: the later ones get numbered names.
    std::string host = e.Name;
    for (int n = 2; f.Used.count(host) != 0; ++n) host = NumberedName(e.Name, n);
    if (host != e.Name)
      FExportProblems.push_back(
          {where(), "another entry of this folder has the same name; extracted as \"" + host + "\"", true});
    f.Used.insert(host);
    const size_t bytes = f.PathBytes + host.size() + 1;
    if (bytes >= PATH_MAX) {
      FExportProblems.push_back({where(), "nested deeper than a host path can hold; it and all below it were left out"});
      continue;
    }
    items.push_back({slot, f.Item, host, e.Folder});
    if (e.Folder) open(int32_t(items.size()) - 1, slot, bytes);
  }
  if (start == -1 && Recursive && pattern == "*.*") ReportUnreachable(reached, Attr);

  // Export in that order, holding only the open host folder of the current item.
  struct Level {
    int32_t Item;
    dev_t Dev;
    ino_t Ino;
    bool Ok;  // the host folder exists; below a failed one everything is left out
    bool Fresh = false;  // made by this export: it holds only what the export wrote
  };
  std::vector<Level> path;  // the host folders from the destination down
  // Files of up to kPooledFileSize bytes are decoded here and written by a
  // pool of threads while the next ones are decoded; jobs share their folder.
  std::unique_ptr<THostWriterPool> pool;
  if (ThreadCount() > 1) pool = std::make_unique<THostWriterPool>(ThreadCount() - 1, size_t(64) << 20);
  // Each read of the archive takes a few pages along: a small file's page
  // map and data page come in one call, and so do the next files' when they
  // were stored one after another. Kept until the export ends.
  FPFM->SetReadAhead(kExportReadAhead);
  struct PoolScope {
    TParcelon& P;
    ~PoolScope() {
      P.FExportPool = nullptr;
      P.FPFM->SetReadAhead(0);
    }
  } poolScope{*this};
  FExportPool = pool.get();
  auto cur = std::make_shared<THostFolder>(::fcntl(root.Fd(), F_DUPFD_CLOEXEC, 0));
  cur->SetFresh(root.Fresh());
  // Only what the export wrote is synced: every file's writeback starts when
  // it is put in place, and the folders that took files or folders are synced
  // in groups (a group's files all written first), which makes their entries
  // and, with them, the files' data durable. A sync of the whole file system
  // would also wait for every other program's unwritten data.
  std::vector<std::shared_ptr<THostFolder>> toSync;
  std::string syncError;
  auto syncFolders = [&] {
    if (pool)
      for (auto& [path, why] : pool->Drain()) FExportProblems.push_back({path, why});
    for (const auto& folder : toSync)
      if (::fsync(folder->Fd()) != 0 && syncError.empty()) syncError = std::strerror(errno);
    toSync.clear();
  };
  auto willSync = [&] {
    toSync.push_back(cur);
    if (toSync.size() >= kExportSyncFolders) syncFolders();
  };
  willSync();
  auto identity = [](const THostFolder& d, dev_t& dev, ino_t& ino) {
    struct stat st;
    if (::fstat(d.Fd(), &st) != 0) throw EKBXException("Error in TParcelon.ExportFiles - the destination is gone.");
    dev = st.st_dev;
    ino = st.st_ino;
  };
  {
    Level top{-1, 0, 0, true, root.Fresh()};
    identity(*cur, top.Dev, top.Ino);
    path.push_back(top);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const ExportEntryRef& it = items[i];
    // Up to the item's folder: ".." of a folder this export opened, checked to be the one it came from.
    while (path.back().Item != it.Parent) {
      const bool entered = path.back().Ok;  // a folder that could not be made was never entered
      path.pop_back();
      if (!entered) continue;
      THostFolder up(::openat(cur->Fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      dev_t dev = 0;
      ino_t ino = 0;
      if (up.Valid()) identity(up, dev, ino);
      if (!up.Valid() || dev != path.back().Dev || ino != path.back().Ino)
        throw EKBXException("Error in TParcelon.ExportFiles - a host folder was moved during the export.");
      up.SetFresh(path.back().Fresh);
      cur = std::make_shared<THostFolder>(std::move(up));
      willSync();
    }
    if (path.back().Ok) {
      if (it.Folder) {
        THostFolder child = cur->Child(it.HostName);
        Level lv{int32_t(i), 0, 0, child.Valid(), child.Fresh()};
        if (child.Valid()) {
          identity(child, lv.Dev, lv.Ino);
          cur = std::make_shared<THostFolder>(std::move(child));
          willSync();
        } else {
          AddExportProblem({ExportPathOf(items, int32_t(i), startPath, false),
                                     "the host folder cannot be made (a link or a file is in the way); it and all below it were left out"});
        }
        path.push_back(lv);
      } else {
        ExportItem(cur, items, int32_t(i), startPath, OverwriteMode);
      }
    } else {
      // Below a folder that could not be made: each entry is named as left out.
      AddExportProblem({ExportPathOf(items, int32_t(i), startPath, false),
                                 "its host folder could not be made"});
      if (it.Folder) path.push_back(Level{int32_t(i), 0, 0, false});
    }
    Progress(double(int64_t(double(i + 1) / double(items.size()) * 100.0 + 0.5)));
    if (FCancel) break;
  }
  // A sync per file was half of an export's time; the folders are synced
  // once their files are written. A crash before it may leave written files
  // empty; the archive still holds them.
  if (items.empty()) toSync.clear();
  syncFolders();
  if (pool) {
    FExportPool = nullptr;
    pool.reset();
  }
  if (!syncError.empty())
    FExportProblems.push_back({startPath, "the files written to " + dest + " could not be flushed to disk: " + syncError});
  Progress(100);
}

// Live entries a whole-archive export could not reach: their folder chain
// loops, leaves the directory, passes a file or a deleted folder.
void TParcelon::ReportUnreachable(const std::vector<bool>& Reached, int32_t Attr) {
  const int32_t n = FDIR->SlotCount();
  const int32_t exclude = (faHidden | faSysFile | faVolumeID | faDirectory) & ~Attr;
  // 0 unknown, 1 the chain reaches the root through live folders, 2 it does not, 3 being walked.
  std::vector<uint8_t> state(size_t(n), 0);
  std::vector<int32_t> walk;
  auto chainOk = [&](int32_t s) {
    walk.clear();
    int32_t cur = s;
    uint8_t result = 1;
    for (;;) {
      const int32_t parent = FDIR->ReadItem(cur).Parent;
      walk.push_back(cur);
      state[size_t(cur)] = 3;
      if (parent == -1) break;
      if (parent < -1 || parent >= n) { result = 2; break; }
      const TKBXDirEntry& p = FDIR->ReadItem(parent);
      if (p.Deleted || !p.Folder || state[size_t(parent)] == 3) { result = 2; break; }
      if (state[size_t(parent)] != 0) { result = state[size_t(parent)]; break; }
      cur = parent;
    }
    for (int32_t w : walk) state[size_t(w)] = result;
    return result == 1;
  };
  for (int32_t s = 0; s < n; ++s) {
    const TKBXDirEntry& e = FDIR->ReadItem(s);
    if (e.Deleted || Reached[size_t(s)] || (e.Attributes & exclude) != 0) continue;
    if (state[size_t(s)] == 0) chainOk(s);
    if (state[size_t(s)] == 1) continue;  // below a folder already reported or left out
    if (!e.Folder && IsTemporaryEntryName(e.Name)) continue;
    const int32_t parent = e.Parent;
    std::string why = "its folder chain is damaged (it loops";
    if (parent < -1 || parent >= n)
      why = "its folder is outside the directory";
    else if (parent >= 0 && FDIR->ReadItem(parent).Deleted)
      why = "its folder was deleted";
    else if (parent >= 0 && !FDIR->ReadItem(parent).Folder)
      why = "its folder entry is a file";
    else
      why += " or passes a damaged folder)";
    FExportProblems.push_back({"entry " + std::to_string(s) + " \"" + e.Name + "\"", why});
  }
}

void TParcelon::AddExportProblem(TKBXExportProblem Problem) {
  // Failures of files written by the pool come first: their items came first.
  if (FExportPool)
    for (auto& [path, why] : FExportPool->Drain()) FExportProblems.push_back({path, why});
  FExportProblems.push_back(std::move(Problem));
}

void TParcelon::ExportItem(const std::shared_ptr<THostFolder>& Folder,
                           const std::vector<ExportEntryRef>& Items, int32_t Index,
                           const std::string& StartPath, int OverwriteMode) {
  const THostFolder& Dir = *Folder;
  const ExportEntryRef& it = Items[size_t(Index)];
  const std::string archivePath = ExportPathOf(Items, Index, StartPath, false);
  auto problem = [&](const std::string& why) { AddExportProblem({archivePath, why}); };
  const std::string hostPath = ExportPathOf(Items, Index, StartPath, true);
  const std::string& name = it.HostName;
  // In a folder this export made, only the export's own names exist, each
  // given once: nothing to look at. The writer then refuses to replace a
  // name someone else made meanwhile unless replacing is what was asked.
  struct stat st;
  if (!Dir.Fresh() && ::fstatat(Dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return problem("a folder of that name is in the way");
    if (OverwriteMode == omSkip) return;
    if (OverwriteMode == omAsk) {
      bool overwrite = false;
      if (OnConfirmOverwrite) OnConfirmOverwrite(*this, hostPath, archivePath, overwrite);
      if (!overwrite) return;
    }
  }
  const TKBXDirEntry e = FDIR->ReadItem(it.Slot);
  if (e.Size < 0 || FUFM->PageCountOf(e.Size) >= FPFM->Header().TotalPageCount)
    return problem("its size is damaged");
  FExportFileName = hostPath;
  try {
    const int32_t handle = FileOpenSlot(it.Slot, kModeReadOnly, FPassword);
    if (handle < 0) return problem("its password was not given");
    TKBXFileStream stream(this, handle, archivePath);
    stream.OnProgress = [this, hostPath](double percent) {
      if (OnFileProgress) OnFileProgress(*this, hostPath, percent);
    };
    const unsigned mode = (e.Attributes & 1) ? 0444 : 0644;  // the read-only attribute
    const bool noReplace = Dir.Fresh() && OverwriteMode != omReplace;
    TKBXAdvancedFileStream& inner = stream.Inner();
    if (FExportPool && stream.Size() <= kPooledFileSize) {
      THostWriterPool::TJob job;
      job.Folder = Folder;
      job.Name = name;
      job.Mode = mode;
      job.Time = FileTimeToUnix(e.LastWriteTime);
      job.HostPath = hostPath;
      job.ArchivePath = archivePath;
      job.NoReplace = noReplace;
      job.ReportTaken = OverwriteMode == omAsk;
      if (inner.Compressed() && inner.Damage().empty() && inner.BlockCount() == 1) {
        // The one block is decoded on the pool's thread, beside the others.
        if (OnFileProgress) OnFileProgress(*this, hostPath, 0);
        inner.ReadPacked(0, job.Bytes);
        job.Level = inner.Level();
        job.Block = inner.BlockHeader(0);
        if (OnFileProgress) OnFileProgress(*this, hostPath, 100);
      } else {
        stream.SaveToMemory(job.Bytes);
      }
      FExportPool->Add(std::move(job));
    } else {
      THostFileWriter out(Dir, name);
      out.SetMode(mode);
      out.SetModificationTime(FileTimeToUnix(e.LastWriteTime));
      out.SetSyncOnCommit(false);  // ExportFiles syncs the destination once at the end
      out.SetNoReplace(noReplace);
      stream.SaveToFd(out.Fd(), hostPath);
      if (!out.Commit() && OverwriteMode == omAsk) problem(kNameTakenMeanwhile);
    }
  } catch (const std::exception& x) {
    return problem(x.what());
  }
  if (!FileTimeInRange(e.LastWriteTime))
    AddExportProblem({archivePath, "its time is out of range; the file has the current time", true});
}

bool TParcelon::ExecuteFile(const std::string& Name, const std::string& Parameters,
                            const std::string& Directory, int ShowCmd) {
  int32_t slot = FDIR->ResolvePath(Name);
  if (slot < 0 || FDIR->ReadItem(slot).Folder) return false;
  // A private folder (0700) of its own; removed when the archive closes.
  std::string tmpl = kv::os::TemporaryFolder() + "/kbxopen.XXXXXX";
  if (!::mkdtemp(tmpl.data())) return false;
  FExecuteFolders.push_back(tmpl);
  const std::string name = FDIR->ReadItem(slot).Name;
  const std::string host = tmpl + "/" + name;
  try {
    ExportFiles(FDIR->GetFullPath(slot), tmpl, 0xFFFF, false, omReplace);
  } catch (const std::exception&) {
    if (!Exists(host)) return false;
  }
  if (!Exists(host)) return false;
  ::chmod(host.c_str(), 0600);  // never executable
  return OnExecute && OnExecute(host, Parameters, Directory.empty() ? tmpl : Directory, ShowCmd);
}

}  // namespace kv::archive
