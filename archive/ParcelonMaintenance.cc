// The archive object's rebuild (repair, compaction and password change) and
// import of host files.
//
// Rebuild invariants: the old archive is not touched until the new one is
// complete and flushed; the new one then replaces it with one rename, so a
// crash leaves either the old archive or the new one under the archive's
// name, never none.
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
#include "archive/RebuildPages.h"
#include "archive/RebuildPlacer.h"
#include "platform/os/TemporaryFile.h"

namespace kv::archive {

namespace {

const char* const kCRLF = "\r\n";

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

// The data pages of an old file through its page map; false when the map is damaged.
static bool OldDataPages(TUserFilePageMapManager& OldUFM, const TKBXDirEntry& Old,
                         std::vector<int32_t>& Pages) {
  const std::vector<int32_t>* maps = nullptr;
  const std::vector<int32_t>* data = nullptr;
  try {
    OldUFM.GetMaps(Old, maps, data);
  } catch (const EKBXException&) {
    return false;
  }
  Pages = *data;
  return true;
}

bool CopyFilePages(TPageFileManager& OldPFM, const std::vector<int32_t>& oldPages,
                   const TKBXDirEntry& Old, TPageFileManager& NewPFM,
                   TUserFilePageMapManager& NewUFM, TKBXDirEntry& New, bool Repair,
                   bool ChangePassword, bool NewEncrypted, int32_t& Error,
                   std::vector<int32_t>& Damaged) {
  if (Old.Size <= 0) return true;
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

std::unique_ptr<TParcelon> TParcelon::SharingMasterKey(const std::string& Name,
                                                      const TKBXFileHeader& Old,
                                                      const std::string& Password) {
  // A leftover at the new name is replaced, never written through: a link
  // (or any other non-file) planted there is removed first.
  struct stat st;
  if (::lstat(Name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    ::unlink(Name.c_str());
  auto na = std::make_unique<TParcelon>(Name, kModeCreate, false, "", "", "", Old.CompressionLevel,
                                        Old.PageSize, Old.ExtentPageCount, -1);
  // Both archives share the old password block and so one master key.
  na->FPFM->Header().PasswordBlock = Old.PasswordBlock;
  na->FPFM->Header().Encrypted = Old.Encrypted;
  na->FPFM->SaveHeader();
  na.reset();
  return std::make_unique<TParcelon>(Name, uint16_t(kModeReadWrite | kModeExclusive), false,
                                     Password, "", "", 0, Old.PageSize, Old.ExtentPageCount, -1);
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
    na = SharingMasterKey(newName, oldHeader, password);
  }
  auto dropNew = [&] {
    na->FPFM->DeleteFiles();
    na.reset();
  };
  const bool newEncrypted = na->IsEncrypted();
  try {
    std::vector<TKBXDirEntry> oldEntries;
    for (int32_t s = 0; s < FDIR->SlotCount(); ++s) oldEntries.push_back(FDIR->ReadItem(s));
    TRebuildPlacer placer(oldEntries, *na->FDIR, Log);
    const int32_t slots = FDIR->SlotCount();
    const int64_t totalPages = FPFM->Header().TotalPageCount;
    for (int32_t s = 0; s < slots; ++s) {
      Progress(double(s) / double(slots) * 100.0);
      if (FCancel) {
        dropNew();
        Log += std::string("RepairFile cancelled. Original file restored.") + kCRLF;
        return false;
      }
      const TKBXDirEntry& old = FDIR->ReadItem(s);
      if (old.Deleted) continue;
      if (placer.IsFolder(s)) {
        placer.Place(s);
        continue;
      }
      // A file goes in only once its bytes are copied: its entry then names pages that hold them.
      const int32_t parent = placer.PlaceParentOf(s);
      TKBXDirEntry ne = placer.NewEntry(s, parent);
      // The path is made only for a log line: making it for every file would
      // cost the depth of each, the square of the depth in a deep tree.
      auto path = [&] { return placer.PathOf(parent, ne.Name); };
      if (old.Size < 0 || FUFM->PageCountOf(old.Size) >= totalPages ||
          (old.Size > 0 && old.FirstMapPage == -1)) {
        Log += "File \"" + path() + "\" deleted: its size or page map is damaged. " + kCRLF;
        continue;
      }
      int32_t error = 0;
      std::vector<int32_t> damaged, oldPages;
      const bool kept = (old.Size <= 0 || OldDataPages(*FUFM, old, oldPages)) &&
                        CopyFilePages(*FPFM, oldPages, old, *na->FPFM, *na->FUFM, ne, Repair,
                                      ChangePassword, newEncrypted, error, damaged);
      if (!kept) {
        na->FUFM->ReleaseAll(ne);
        Log += "File \"" + path() + "\" deleted. " + kCRLF;
        continue;
      }
      const int32_t newSlot = placer.Add(s, ne);
      if (!damaged.empty()) {
        // Compaction keeps the bytes as read but says which pages were damaged.
        Log += "File \"" + path() + "\" kept with " + std::to_string(damaged.size()) +
               " damaged page(s), first at page " + std::to_string(damaged[0]) + ". " + kCRLF;
      }
      // A compressed file whose blocks no longer decode is kept as stored, and named.
      if (!ne.Encrypted) {
        std::string why;
        if (!na->StoredFileDecodes(newSlot, ne.Name, why))
          Log += "File \"" + path() + "\" kept, but it cannot be decoded: " + why + " " + kCRLF;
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

bool TParcelon::StoredFileDecodes(int32_t Slot, const std::string& Path, std::string& Why) {
  const int32_t handle = FileOpenSlot(Slot, kModeReadOnly);
  if (handle < 0) return true;  // sealed with a password of its own: not ours to read
  try {
    TKBXFileStream stream(this, handle, Path);
    return stream.Inner().Decodes(Why);
  } catch (const std::exception& e) {
    Why = e.what();
    return false;
  }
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
  const std::string temp = TempNameFor(Name, kTempImportTag);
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

}  // namespace kv::archive
