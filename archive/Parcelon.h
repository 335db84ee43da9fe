// TParcelon: one open archive (.kbx). Its operations mirror the host's file
// and folder routines on the stored files (create, open, read, write, seek,
// delete, rename, attributes, search, current folder, folders) and add
// copying inside the archive, passwords per archive and per file, the
// default compression level, rebuild (repair, compaction, password change),
// export to the host and the making of self-extracting archives.
//
// The library shows no window: passwords, overwrite questions, progress with
// cancel and "open with application" go through the events the program sets.
// Failures of single operations give negative results and the last error
// (KBXErrors.h). Every change is on disk when the call returns. An object is
// used by one thread at a time. A writer holds an exclusive lock on the
// archive file, so two processes never write one archive at once; a
// read-only archive is never modified, not even its access times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/DIRManager.h"
#include "archive/FreeSpaceManager.h"
#include "archive/KBXCoders.h"
#include "archive/KBXFormat.h"
#include "archive/KBXHostFile.h"
#include "archive/PageFileManager.h"
#include "archive/UserFilePageMapManager.h"
#include "platform/os/FileHandle.h"

namespace kv::archive {

class THostWriterPool;
class TParcelon;

using TKBXProgressEvent = std::function<void(TParcelon& Sender, bool& Cancel, double Percent)>;
using TKBXFileProgressEvent =
    std::function<void(TParcelon& Sender, const std::string& FileName, double Percent)>;
using TKBXConfirmOverwriteEvent =
    std::function<void(TParcelon& Sender, const std::string& FileName,
                       const std::string& ArchiveFileName, bool& Overwrite)>;
using TKBXNotEnoughSpaceEvent = std::function<void(TParcelon& Sender)>;
using TKBXPasswordEvent = std::function<void(TParcelon& Sender, const std::string& FileName,
                                             std::string& Password, bool& Cancel)>;
// Opens a host file with the application the desktop associates with it
// (the program supplies it); true on success.
using TKBXExecuteEvent =
    std::function<bool(const std::string& HostFile, const std::string& Parameters,
                       const std::string& Directory, int ShowCmd)>;

// Overwrite rules of ExportFiles.
enum TKBXOverwriteMode : int { omReplace = 0, omSkip = 1, omAsk = 2 };

// A stored entry an export left out, or wrote otherwise than stored (under
// another name, with the current time), and why.
struct TKBXExportProblem {
  std::string ArchivePath;
  std::string Reason;
  bool Extracted = false;  // written, under another name or with another time
};

class TParcelon {
 public:
  static constexpr uint16_t kModeCreate = 0xFFFF;
  static constexpr uint16_t kModeReadOnly = 0;
  static constexpr uint16_t kModeReadWrite = 2;
  static constexpr uint16_t kModeExclusive = 0x10;

  TParcelon(const std::string& FileName, uint16_t Mode, const std::string& Password,
            const std::string& Question, const std::string& Answer, uint8_t CompressionLevel);
  // The general form. FindEmbedded opens an archive appended to a program
  // (a self-extracting archive); ordinary opens need it at offset 0.
  TParcelon(const std::string& FileName, uint16_t Mode, bool InMemory, const std::string& Password,
            const std::string& Question, const std::string& Answer, uint8_t CompressionLevel,
            int32_t PageSize, int32_t ExtentPageCount, int64_t PartSize, bool FindEmbedded = false);
  ~TParcelon();
  TParcelon(const TParcelon&) = delete;
  TParcelon& operator=(const TParcelon&) = delete;

  // Opens, read-only, the archive appended to a self-extracting program.
  static std::unique_ptr<TParcelon> OpenSelfExtracting(const std::string& ProgramFile,
                                                       const std::string& Password);
  // True when Password opens the archive (any password for one without).
  static bool CheckArchivePassword(const std::string& FileName, const std::string& Password,
                                   bool FindEmbedded = false);

  bool IsEncrypted() const;
  uint8_t GetCompressionLevel() const;
  // The coders every stored file of this archive codes its blocks with, so
  // zlib's windows and the PPM model memory are set up once per archive
  // rather than once per block.
  TKBXCoders& Coders();
  // Threads that compress and decompress the independent blocks of a large
  // stored file side by side (0, the default: one per core). The stored bytes
  // are the same whatever the count.
  void SetThreadCount(int32_t Count) { FThreadCount = std::max(Count, 0); }
  int32_t ThreadCount() const;
  // The coders of worker thread Index (0 is the archive's own).
  TKBXCoders& WorkerCoders(int32_t Index);
  void SetCompressionLevel(uint8_t Level);
  int64_t GetArchiveSize() const;
  int64_t GetFreeSpaceSize() const;
  bool ChangePassword(const std::string& NewPassword, const std::string& Question,
                      const std::string& Answer);

  // ---- stored files -------------------------------------------------------------------------
  int32_t FileCreate(const std::string& Name, const std::string& Password = {},
                     const std::string& Question = {}, const std::string& Answer = {});
  int32_t FileOpen(const std::string& Name, uint16_t Mode, const std::string& Password = {},
                   const std::string& Question = {}, const std::string& Answer = {});
  // Opens the stored file in a directory slot (two entries may share a name).
  int32_t FileOpenSlot(int32_t Slot, uint16_t Mode, const std::string& Password = {});
  void FileClose(int32_t Handle);
  int32_t FileRead(int32_t Handle, void* Buffer, int32_t Count);
  int32_t FileWrite(int32_t Handle, const void* Buffer, int32_t Count);
  int64_t FileSeek(int32_t Handle, int64_t Offset, int Origin);
  int64_t FileSetSize(int32_t Handle, int64_t NewSize);
  int64_t FileGetSize(int32_t Handle) const;
  bool FileExists(const std::string& Name) const;
  int32_t FileGetAttr(const std::string& Name) const;
  int32_t FileSetAttr(const std::string& Name, int32_t Attr);
  int32_t FileAge(const std::string& Name) const;
  bool DeleteFile(const std::string& Name);
  bool RenameFile(const std::string& OldName, const std::string& NewName);
  bool CopyFile(const std::string& Source, const std::string& Dest, const std::string& Password = {});
  bool MoveFile(const std::string& Source, const std::string& Dest, const std::string& Password = {});
  bool GetPasswordBlock(const std::string& Name, TKBXPasswordBlock& Block) const;
  void SetPasswordBlock(const std::string& Name, const TKBXPasswordBlock& Block);
  int32_t FindFirst(const std::string& Mask, int32_t Attr, TKBXSearchRec& SearchRec);
  int32_t FindNext(TKBXSearchRec& SearchRec);
  void FindClose(TKBXSearchRec& SearchRec);

  // ---- folders ------------------------------------------------------------------------------
  std::string GetCurrentDir() const;
  bool SetCurrentDir(const std::string& Path);
  bool CreateDir(const std::string& Path);
  bool ForceDirectories(const std::string& Path);
  bool RemoveDir(const std::string& Path);
  bool DirectoryExists(const std::string& Path);
  bool DirectoryIsEmpty(const std::string& Path);
  int32_t DeleteFiles(const std::string& Mask, int32_t Attr, bool Recursive);
  int32_t DeleteDirectory(const std::string& Path);

  // Stores a host file under Name: the host file is opened first, its bytes
  // go into a temporary stored file, and only when that is complete does it
  // replace an existing Name. Level 0 means the archive's default level.
  void ImportFile(const std::string& HostFileName, const std::string& Name,
                  const std::string& Password = {}, uint8_t CompressionLevel = 0);

  // ---- maintenance and export ---------------------------------------------------------------
  // Rebuilds the archive into a fresh file; Repair drops files whose pages
  // fail, otherwise (compaction) they are kept as read and named in Log.
  bool RepairFile(std::string& Log, bool Repair);
  // Rebuilds an archive that will not open (a damaged part or file header,
  // directory or free-space map page, a chain cut short): the pages are
  // walked by their headers and checksums (which also give the page size when
  // the file header is lost), the directory is made again from the intact
  // directory pages and the files from intact page maps, with new free-space
  // maps; files whose entries were lost come back from their page maps in the
  // folder "recovered". What was lost or found again is written to Log. The
  // damaged archive is kept under the first free name <FileName><n>; true
  // when the salvaged archive took its place.
  static bool SalvageFile(const std::string& FileName, const std::string& Password, std::string& Log);
  // Copies the stored files matching Mask into DestFolder. Entries whose
  // names could escape DestFolder are skipped and listed in Problems.
  void ExportFiles(const std::string& Mask, const std::string& DestFolder, int32_t Attr,
                   bool Recursive, int OverwriteMode);
  // Exports Name into a private temporary folder and hands it to OnExecute.
  bool ExecuteFile(const std::string& Name, const std::string& Parameters,
                   const std::string& Directory, int ShowCmd);
  const std::vector<TKBXExportProblem>& ExportProblems() const { return FExportProblems; }

  // ---- state --------------------------------------------------------------------------------
  int32_t LastError() const { return FLastError; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  const std::string& FileName() const { return FFileName; }
  const std::string& ExportFileName() const { return FExportFileName; }
  TPageFileManager& PageFile() { return *FPFM; }
  TDIRManager& Directory() { return *FDIR; }
  TUserFilePageMapManager& PageMaps() { return *FUFM; }
  const TUserFileHandle* Handle(int32_t Handle) const;
  void Cancel() { FCancel = true; }

  TKBXProgressEvent OnProgress;
  TKBXFileProgressEvent OnFileProgress;
  TKBXConfirmOverwriteEvent OnConfirmOverwrite;
  TKBXNotEnoughSpaceEvent OnNotEnoughSpace;
  TKBXPasswordEvent OnPassword;
  TKBXExecuteEvent OnExecute;

 private:
  void OpenManagers(const std::string& Password, const std::string& Question,
                    const std::string& Answer, uint16_t Mode, int32_t PageSize,
                    int32_t ExtentPageCount, int64_t PartSize, bool FindEmbedded);
  void CloseManagers();
  void RemoveLeftovers();  // temporary entries and a stale rebuild of a stopped writer
  bool DeleteSlot(int32_t Slot);
  // Marks Slot deleted without freeing its pages; answers the entry it held.
  TKBXDirEntry DropEntry(int32_t Slot);
  bool ChainIsBroken();  // the last open part names a next part
  void TakeWriterLock();
  TUserFileHandle* FindHandle(int32_t Handle);
  // Password opens the stored file in Slot (true for a file without its own).
  bool FilePasswordFits(int32_t Slot, const std::string& Password);
  // Asks OnPassword until Password fits; false when the handler gives up.
  bool AskFilePassword(int32_t Slot, const std::string& Name, std::string& Password);
  bool FileKeyFits(TKBXDirEntry Entry, const std::string& Key);
  std::string FileKey(const TKBXDirEntry& Entry, const TUserFileHandle& H) const;
  // Reads data page Page of the file of Entry; false, with the last error,
  // when it cannot be read or its cipher flag disagrees with its file.
  bool ReadDataPage(TKBXPageRecord& Rec, int32_t Page, const TKBXDirEntry& Entry, const std::string& Key);
  void ZeroTail(int32_t Slot, const TUserFileHandle& H, int64_t Size);
  void NotEnoughSpace();
  void TakeDirectoryError();  // copies the directory's last error up
  void Progress(double Percent);
  // False, with the reason, when the stored file is compressed and a block no longer decodes.
  bool StoredFileDecodes(int32_t Slot, const std::string& Path, std::string& Why);
  // A new archive Name that shares Old's password block (and master key).
  static std::unique_ptr<TParcelon> SharingMasterKey(const std::string& Name, const TKBXFileHeader& Old,
                                                    const std::string& Password);
  bool Rebuild(std::string& Log, bool Repair, bool ChangePassword, const std::string& NewPassword,
               const std::string& Question, const std::string& Answer);
  // One entry an export writes: its slot, its folder's item, its host name.
  struct ExportEntryRef {
    int32_t Slot;
    int32_t Parent;  // index of its folder's item, -1 the start folder
    std::string HostName;
    bool Folder;
  };
  // The item's archive path (below Start) or its host path below the destination.
  std::string ExportPathOf(const std::vector<ExportEntryRef>& Items, int32_t Index,
                           const std::string& Start, bool Host) const;
  void ExportItem(const std::shared_ptr<THostFolder>& Folder, const std::vector<ExportEntryRef>& Items,
                  int32_t Index, const std::string& StartPath, int OverwriteMode);
  // Adds a problem of the running export after those of files written before it.
  void AddExportProblem(TKBXExportProblem Problem);
  static constexpr int64_t kPooledFileSize = int64_t(4) << 20;
  // Bytes of archive pages an export reads at once.
  static constexpr int64_t kExportReadAhead = int64_t(32) << 10;
  // Host folders an export holds open before it syncs them.
  static constexpr size_t kExportSyncFolders = 64;
  void ReportUnreachable(const std::vector<bool>& Reached, int32_t Attr);
  // A free name beside Name for a copy that replaces it when complete.
  std::string TempNameFor(const std::string& Name, const char* Tag) const;
  // Replaces Name (if any) by the complete Temp; on any failure Temp is removed.
  bool PutInPlace(const std::string& Temp, const std::string& Name);
  int32_t DeleteFilesIn(const std::string& Folder, const std::string& Pattern, int32_t Attr,
                        bool Recursive);

  std::unique_ptr<TPageFileManager> FPFM;
  std::unique_ptr<TFreeSpaceManager> FFSM;
  std::unique_ptr<TDIRManager> FDIR;
  std::unique_ptr<TUserFilePageMapManager> FUFM;
  std::map<int32_t, TUserFileHandle> FHandles;  // open handles by number
  int32_t FNextHandle = 0;                      // never reused while the object lives
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FCancel = false;
  std::string FPassword;                        // the archive password; empty when not encrypted
  std::string FFileName;
  uint16_t FMode = 0;
  bool FInMemory = false;
  bool FFindEmbedded = false;
  std::string FExportFileName;                  // host file of the running export
  std::vector<TKBXExportProblem> FExportProblems;
  THostWriterPool* FExportPool = nullptr;       // writes exported files while an export runs
  std::vector<std::string> FExecuteFolders;     // private folders of ExecuteFile, removed at close
  kv::os::FileHandle FWriterLock;               // held while this object may write
  int32_t FLastError = 0;
  std::unique_ptr<TKBXCoders> FCoders;          // made on first use
  std::vector<std::unique_ptr<TKBXCoders>> FWorkerCoders;  // of worker threads 1, 2 ...
  int32_t FThreadCount = 0;                     // 0: one per core
};

// Tags of the temporary copies (<name><tag><n>) that an import or a copy
// fills before it replaces <name>.
inline constexpr const char* kTempImportTag = ".~import";
inline constexpr const char* kTempCopyTag = ".~copy";
// True for the name of such a temporary copy.
bool IsTemporaryEntryName(const std::string& Name);

// Writes the restore program's bytes, a part header and the whole archive to
// TargetFileName (mode 0755): a self-extracting archive.
void MakeSFX(const std::string& ArchiveFileName, const std::string& StubFileName,
             const std::string& TargetFileName);

}  // namespace kv::archive
