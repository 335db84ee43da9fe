// The archive object's larger operations: rebuild (repair, compaction and
// password change), export to the host, and opening a stored file with its
// application.
//
// Rebuild invariants: the old archive is not touched until the new one is
// complete and flushed; the new one then replaces it with one rename, so a
// crash leaves either the old archive or the new one under the archive's
// name, never none. Export invariants: nothing is written outside the
// destination folder; every stored name is checked before it reaches the
// host, no link is followed, and the process's current folder never changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/KBXHostFile.h"
#include "archive/KBXPasswordBlock.h"
#include "archive/Parcelon.h"
#include "platform/os/TemporaryFile.h"

namespace kv::archive {

namespace {

const char* const kCRLF = "\r\n";

std::string ParentPath(const std::string& Path) {
  size_t cut = Path.find_last_of('\\');
  return cut == std::string::npos || cut == 0 ? std::string("\\") : Path.substr(0, cut);
}

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

}  // namespace

bool TParcelon::RepairFile(std::string& Log, bool Repair) {
  Log.clear();
  if (FReadOnly) return false;
  return Rebuild(Log, Repair, false, "", "", "");
}

bool TParcelon::ChangePassword(const std::string& NewPassword, const std::string& Question,
                               const std::string& Answer) {
  if (FReadOnly) return false;
  if (NewPassword != FPassword) {
    std::string log;
    return Rebuild(log, false, true, NewPassword, Question, Answer);
  }
  if (NewPassword.empty()) return true;  // no password before, none after
  Progress(0);
  // The same master key keeps every page readable; only question and answer change.
  const std::string key = FPFM->PageKey();
  MakePasswordBlock(FPFM->Header().PasswordBlock, NewPassword, Question, Answer,
                    key.size() >= size_t(kMasterKeySize)
                        ? reinterpret_cast<const uint8_t*>(key.data())
                        : nullptr);
  FPFM->SaveHeader();
  Progress(100);
  return true;
}

// Copies the data pages of old slot Slot into the new archive's file NewSlot.
// Returns false when the file must be dropped (strict mode); Damaged names
// the pages copied as read although they failed their check.
static bool CopyFilePages(TPageFileManager& OldPFM, TUserFilePageMapManager& OldUFM,
                          const TKBXDirEntry& Old, TPageFileManager& NewPFM,
                          TUserFilePageMapManager& NewUFM, TKBXDirEntry& New, bool Repair,
                          bool ChangePassword, bool NewEncrypted, int32_t& Error,
                          std::vector<int32_t>& Damaged) {
  if (Old.Size <= 0 || Old.FirstMapPage == -1) return true;
  const std::vector<int32_t>* maps = nullptr;
  const std::vector<int32_t>* data = nullptr;
  try {
    OldUFM.GetMaps(Old, maps, data);
  } catch (const EKBXException&) {
    Error = kbxErrRepairMap;
    return false;
  }
  const std::vector<int32_t> oldPages = *data;
  if (!NewUFM.SetFileSize(New, true, Old.Size)) throw EKBXException("Not enough space");
  New.Size = Old.Size;  // the entry, not a cache, holds the size the maps were made for
  const std::vector<int32_t>* newMaps = nullptr;
  const std::vector<int32_t>* newData = nullptr;
  NewUFM.GetMaps(New, newMaps, newData);
  const std::vector<int32_t> newPages = *newData;
  // Pages of a file without its own password are unsealed with the old key
  // and sealed with the new one only when the password changes.
  const bool recode = ChangePassword && !Old.Encrypted;
  TKBXPageRecord rec;
  OldPFM.InitPage(rec);
  for (size_t i = 0; i < oldPages.size() && i < newPages.size(); ++i) {
    std::fill(rec.Data.begin(), rec.Data.end(), 0);
    rec.Header = TKBXPageHeader();
    bool ok = OldPFM.ReadPage(rec, oldPages[i], !recode, std::string(), -1, pkFileData);
    if (!ok) {
      if (Repair) {
        Error = OldPFM.LastError();
        return false;
      }
      Damaged.push_back(int32_t(i));
    }
    uint8_t cipher = rec.Header.Cipher;  // raw bytes keep the flag they were sealed under
    if (recode) cipher = NewEncrypted ? ckRijndael : ckNone;
    if (!ok && rec.Header.PageKind != pkFileData) cipher = ckNone;
    rec.Header.NextPage = -1;
    rec.Header.PageKind = pkFileData;
    rec.Header.ChecksumKind = csXor;
    rec.Header.Cipher = recode ? cipher : uint8_t(ckNone);  // WritePage seals only when asked
    if (!NewPFM.WritePage(rec, newPages[i])) throw EKBXException("Not enough space");
    if (!recode && cipher != ckNone) {
      rec.Header.Cipher = cipher;
      if (!NewPFM.WritePage(rec, newPages[i], std::string(), 0))
        throw EKBXException("Not enough space");
    }
  }
  New.Size = Old.Size;
  return true;
}

bool TParcelon::Rebuild(std::string& Log, bool Repair, bool ChangePassword,
                        const std::string& NewPassword, const std::string& Question,
                        const std::string& Answer) {
  const std::string keepDir = GetCurrentDir();
  Log.clear();
  FCancel = false;
  FLastError = 0;
  if (FInMemory || FReadOnly) return false;
  if (FPFM->GetDiskFreeSpace() < GetArchiveSize()) {
    Log = "Not enough space.";
    try {
      NotEnoughSpace();
    } catch (...) {
    }
    return false;
  }
  const std::string newName = FFileName + "_new";
  const TKBXFileHeader oldHeader = FPFM->Header();
  const std::string password = ChangePassword ? NewPassword : FPassword;
  std::unique_ptr<TParcelon> na;
  if (ChangePassword) {
    na = std::make_unique<TParcelon>(newName, kModeCreate, false, password, Question, Answer,
                                     oldHeader.CompressionLevel, oldHeader.PageSize,
                                     oldHeader.ExtentPageCount, -1);
  } else {
    na = std::make_unique<TParcelon>(newName, kModeCreate, false, "", "", "",
                                     oldHeader.CompressionLevel, oldHeader.PageSize,
                                     oldHeader.ExtentPageCount, -1);
    // Both archives share the old password block and so one master key.
    na->FPFM->Header().PasswordBlock = oldHeader.PasswordBlock;
    na->FPFM->Header().Encrypted = oldHeader.Encrypted;
    na->FPFM->SaveHeader();
    na.reset();
    na = std::make_unique<TParcelon>(newName, uint16_t(kModeReadWrite | kModeExclusive), false,
                                     password, "", "", 0, oldHeader.PageSize,
                                     oldHeader.ExtentPageCount, -1);
  }
  auto dropNew = [&] {
    na->FPFM->DeleteFiles();
    na.reset();
  };
  const bool newEncrypted = na->IsEncrypted();
  try {
    const int32_t slots = FDIR->SlotCount();
    for (int32_t s = 0; s < slots; ++s) {
      Progress(double(s) / double(slots) * 100.0);
      if (FCancel) {
        dropNew();
        Log += std::string("RepairFile cancelled. Original file restored.") + kCRLF;
        return false;
      }
      const TKBXDirEntry old = FDIR->ReadItem(s);
      if (old.Deleted) continue;
      std::string path;
      try {
        path = FDIR->GetFullPath(s);
      } catch (const EKBXException& e) {
        Log += std::string(e.what()) + kCRLF;  // a looping parent chain: the entry is dropped
        continue;
      }
      if (old.Folder) {
        na->ForceDirectories(path);
        if (!na->DirectoryExists(path)) Log += "Directory \"" + path + "\" deleted. " + kCRLF;
        continue;
      }
      const std::string parent = ParentPath(path);
      if (parent != "\\") na->ForceDirectories(parent);
      if (!na->DirectoryExists(parent)) {
        Log += "Directory \"" + parent + "\" deleted. " + kCRLF;
        continue;
      }
      int32_t nh = na->FileOpen(path, kModeCreate);
      if (nh < 0) {
        Log += "File \"" + path + "\" deleted. " + kCRLF;
        continue;
      }
      FDIR->OpenSlot(s);
      const int32_t newSlot = na->FHandles[nh].Slot;
      TKBXDirEntry ne = na->FDIR->ReadItem(newSlot);
      ne.PasswordBlock = old.PasswordBlock;
      ne.Encrypted = old.Encrypted;
      ne.Attributes = old.Attributes;
      ne.CreationTime = old.CreationTime;
      ne.LastWriteTime = old.LastWriteTime;
      ne.LastAccessTime = old.LastAccessTime;
      int32_t error = 0;
      std::vector<int32_t> damaged;
      bool kept = CopyFilePages(*FPFM, *FUFM, old, *na->FPFM, *na->FUFM, ne, Repair, ChangePassword,
                                newEncrypted, error, damaged);
      na->FDIR->WriteItem(newSlot, ne);
      na->FileClose(nh);
      FDIR->CloseFileEntry(s);
      if (!kept) {
        Log += "File \"" + path + "\" deleted. " + kCRLF;
        na->DeleteFile(path);
      } else if (!damaged.empty()) {
        // Compaction keeps the bytes as read but says which pages were damaged.
        Log += "File \"" + path + "\" kept with " + std::to_string(damaged.size()) +
               " damaged page(s), first at page " + std::to_string(damaged[0]) + ". " + kCRLF;
      }
    }
    na->FPFM->Flush();
  } catch (const std::exception& e) {
    Log += std::string("Critical error occured. Original file restored.") + kCRLF + e.what();
    dropNew();
    return false;
  }
  na.reset();  // closes the complete new archive
  // Part files of the old chain beyond the first go once the new one is in place.
  std::vector<std::string> oldParts;
  for (int i = 1; i < FPFM->File().PartCount(); ++i) oldParts.push_back(FPFM->File().PartFileName(i));
  const uint16_t mode = FMode == kModeCreate ? kModeReadWrite : FMode;
  CloseManagers();
  if (std::rename(newName.c_str(), FFileName.c_str()) != 0) {
    OpenManagers(FPassword, "", "", mode, kDefaultPageSize, kDefaultExtentPageCount, -1, false);
    FLastError = kbxErrRenameRebuilt;
    return false;
  }
  for (const auto& part : oldParts) ::unlink(part.c_str());
  FMode = mode;
  OpenManagers(password, "", "", mode, kDefaultPageSize, kDefaultExtentPageCount, -1, false);
  Progress(100);
  FDIR->SetCurrentDir(keepDir);
  return true;
}

// ---- import -----------------------------------------------------------------------------------

void TParcelon::ImportFile(const std::string& HostFileName, const std::string& Name,
                           const std::string& Password, uint8_t CompressionLevel) {
  if (FReadOnly) throw EKBXException("TParcelon.ImportFile - the archive is read-only.");
  if (::access(HostFileName.c_str(), R_OK) != 0)
    throw EKBXException("Cannot open file " + HostFileName);
  const int32_t existing = FDIR->ResolvePath(Name);
  if (existing >= 0 && (FDIR->ReadItem(existing).Folder || FDIR->GetOpenCount(existing) > 0))
    throw EKBXException("TParcelon.ImportFile - \"" + Name + "\" cannot be replaced.");
  const std::string temp = TempNameFor(Name, ".~import");
  try {
    TKBXFileStream stream(this, temp, kModeCreate, Password, "", "", CompressionLevel);
    stream.OnProgress = [this, &HostFileName](double percent) {
      if (OnFileProgress) OnFileProgress(*this, HostFileName, percent);
    };
    stream.LoadFromFile(HostFileName);
  } catch (...) {
    DeleteFile(temp);
    throw;
  }
  // The complete copy takes the name; until then the old file stays whole.
  if (!PutInPlace(temp, Name))
    throw EKBXException("TParcelon.ImportFile - \"" + Name + "\" cannot be replaced.");
}

// ---- export -----------------------------------------------------------------------------------

namespace {
struct ExportItemSpec {
  std::vector<std::string> Folders;  // relative to the start folder
  std::string Name;                  // empty for a folder item
  std::string ArchivePath;
};
}  // namespace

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
  int32_t start = hasFolder ? (folder.empty() ? -1 : FDIR->ResolvePath(folder))
                            : FDIR->ResolvePath(FDIR->GetCurrentDir());
  if (start < -1 || (start >= 0 && !FDIR->ReadItem(start).Folder)) return;
  std::string startPath = FDIR->GetFullPath(start);
  if (startPath.back() != '\\') startPath += '\\';

  std::vector<ExportItemSpec> items;
  std::function<void(const std::string&, const std::vector<std::string>&)> collect =
      [&](const std::string& base, const std::vector<std::string>& rel) {
        TKBXSearchRec rec;
        std::vector<std::pair<std::string, bool>> found;
        for (int32_t rc = FDIR->FindFirst(base + pattern, Attr, rec); rc == 0; rc = FDIR->FindNext(rec))
          found.emplace_back(rec.Name, FDIR->ReadItem(rec.Slot).Folder);
        FDIR->FindClose(rec);
        for (const auto& [name, isFolder] : found) {
          if (name == "." || name == "..") {
            FExportProblems.push_back({base + name, "unsafe name"});
            continue;
          }
          if (isFolder) {
            if (!Recursive) continue;
            auto sub = rel;
            sub.push_back(name);
            items.push_back({sub, "", base + name});
            if (items.size() > size_t(FDIR->SlotCount()))  // a looping tree ends here
              throw EKBXException("Error in TParcelon.ExportFiles - the directory is damaged.");
            collect(base + name + "\\", sub);
          } else {
            items.push_back({rel, name, base + name});
          }
        }
      };
  collect(startPath, {});

  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    ExportItem(root, it.Folders, it.Name, it.ArchivePath, OverwriteMode);
    Progress(double(int64_t(double(i + 1) / double(items.size()) * 100.0 + 0.5)));
    if (FCancel) break;
  }
  Progress(100);
}

void TParcelon::ExportItem(const THostFolder& Root, const std::vector<std::string>& Folders,
                           const std::string& Name, const std::string& ArchivePath,
                           int OverwriteMode) {
  auto problem = [&](const std::string& why) { FExportProblems.push_back({ArchivePath, why}); };
  for (const auto& f : Folders)
    if (!IsSafeHostName(f)) return problem("unsafe folder name");
  if (!Name.empty() && !IsSafeHostName(Name)) return problem("unsafe file name");
  THostFolder dir(::dup(Root.Fd()));
  std::string hostPath;
  for (const auto& f : Folders) {
    dir = dir.Child(f);
    hostPath += f + "/";
    if (!dir.Valid()) return problem("the host folder cannot be made (a link or a file is in the way)");
  }
  if (Name.empty()) return;  // folder items end here
  hostPath += Name;
  struct stat st;
  if (::fstatat(dir.Fd(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return problem("a folder of that name is in the way");
    if (OverwriteMode == omSkip) return;
    if (OverwriteMode == omAsk) {
      bool overwrite = false;
      if (OnConfirmOverwrite) OnConfirmOverwrite(*this, hostPath, ArchivePath, overwrite);
      if (!overwrite) return;
    }
  }
  FExportFileName = hostPath;
  TKBXFileStream stream(this, ArchivePath, kModeReadOnly, FPassword);
  stream.OnProgress = [this, hostPath](double percent) {
    if (OnFileProgress) OnFileProgress(*this, hostPath, percent);
  };
  THostFileWriter out(dir, Name);
  const int32_t slot = FDIR->ResolvePath(ArchivePath);
  const TKBXDirEntry& e = FDIR->ReadItem(slot);
  out.SetMode((e.Attributes & 1) ? 0444 : 0644);  // the read-only attribute
  out.SetModificationTime(FileTimeToUnix(e.LastWriteTime));
  stream.SaveToFd(out.Fd(), hostPath);
  out.Commit();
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
