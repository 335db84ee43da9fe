/*
 * Changes the table row and the archive entry of an attached file as one unit: a step that fails
 * undoes what earlier steps did, and the caller gets an exception. Table work goes through one
 * shared cursor. LocateFile and RowNames move it, and the field reads, edits and deletes that
 * follow act on the row it then stands on, so a locate has to come before them. Attach and Delete
 * meet Recover in the pending name, the prefix plus the stored name, which lets a later run tell
 * what was left undone. Export stands apart: it is static, uses no table and writes to the host
 * disk.
 */
#include "organizer/views/files/FileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/values/ZYRVariant.h"
#include "organizer/views/files/FileNames.h"

namespace kv::organizer::files {

using kv::engine::TZYRTimeStamp;
using kv::engine::TZYRVariant;

namespace {

// Julian day of the engine's day number 0.
constexpr qint64 kDayNumberToJulian = 1721425;

std::string Utf8(const QString& Text) { return Text.toUtf8().toStdString(); }

// Removes the pending entry however the step that made it ended.
struct TPendingGuard {
  kv::archive::TParcelon& Archive;
  std::string Path;
  bool Keep = false;
  ~TPendingGuard() {
    // The entry may already be gone, for example when the copy failed before creating it, so it is
    // looked for first.
    if (!Keep && Archive.FileExists(Path)) Archive.DeleteFile(Path);
  }
};

}  // namespace

TFileStore::TFileStore(kv::engine::sql::TZYRDataSet& Files) : FFiles(Files) {}

// The writing methods call this before they change anything, so a closed or read-only collection
// fails with both row and file untouched.
kv::archive::TParcelon& TFileStore::NeedArchive(const std::string& Name) const {
  if (FArchive == nullptr || FArchive->ReadOnly()) throw EFileStoreError("Error loading file " + Name);
  return *FArchive;
}

bool TFileStore::LocateFile(int64_t FileID) {
  if (!FFiles.GetActive()) return false;
  TZYRVariant key;
  key.SetAsInteger(int32_t(FileID));
  return FFiles.Locate("FileID", {&key});
}

// Besides answering, this leaves the cursor on the row it found; Attach relies on that when it
// deletes the row after a failed rename.
bool TFileStore::RowNames(int64_t NodeID, const std::string& Filename) {
  TZYRVariant node, name;
  node.SetAsInteger(int32_t(NodeID));
  name.SetAsString(Filename);
  return FFiles.Locate("NodeID;Filename", {&node, &name});
}

QDateTime TFileStore::ToDateTime(const kv::engine::sql::TZYRField& Field) {
  TZYRVariant v;
  Field.GetValue(v);
  if (v.IsNull()) return {};
  const TZYRTimeStamp s = v.GetAsTimeStamp();
  // Day 730120 gives Julian day 2451545, which is 1 January 2000. A negative time counts as
  // midnight, since QTime would otherwise be invalid.
  return QDateTime(QDate::fromJulianDay(s.Date + kDayNumberToJulian), QTime::fromMSecsSinceStartOfDay(std::max(s.Time, 0)));
}

// Writes to the pending entry, never to the final name. Progress may throw in the middle of the
// load; the partial entry is then removed by the guard that Attach set up before the call.
void TFileStore::CopyIn(const QString& Source, const std::string& Pending) {
  kv::archive::TKBXFileStream stored(FArchive, Pending, kv::archive::TParcelon::kModeCreate);
  stored.OnProgress = Progress;
  stored.LoadFromFile(Utf8(Source));
  stored.Flush();
}

std::optional<std::string> TFileStore::Attach(const QString& Source, int64_t NodeID, bool Move,
                                              const QByteArray& Icon) {
  const QFileInfo info(Source);
  std::string name = Utf8(info.fileName());
  // Taken before a version number is added, so a second "report.pdf", stored as "report_01.pdf",
  // is still shown as "report".
  const std::string shown = ShownName(name);
  kv::archive::TParcelon& archive = NeedArchive(name);
  if (!IsPlainName(name) || !info.isFile()) throw EFileStoreError("Error loading file " + name);
  const std::string folder = NodeFolder(NodeID);
  // Must come before the name check: settling a pending entry can bring a stored file back, and
  // that file then has to count as existing.
  Recover(NodeID);
  auto exists = [&](const std::string& Name) { return archive.FileExists(folder + Name); };
  if (exists(name)) {
    if (!AskVersion || !AskVersion(name)) return std::nullopt;
    name = VersionName(name, exists);
    // The version suffix lengthens the name: one of 249 bytes grows to 252 with "_01" and no
    // longer fits the column, so the new name is checked again.
    if (!IsPlainName(name)) throw EFileStoreError("Error loading file " + name);
  }
  archive.SetCurrentDir("\\");
  if (!archive.DirectoryExists(folder) && !archive.ForceDirectories(folder))
    throw EFileStoreError("Error loading file " + name);
  archive.SetCurrentDir(folder);

  // Set up before the copy starts, so that each exit from here to the final rename, by return or
  // by exception, takes the pending entry away.
  TPendingGuard pending{archive, folder + kPendingPrefix + name};
  // Archive errors become the message for the user. Other exceptions, such as a stop thrown by
  // Progress, are not caught here and reach the caller as they are.
  try {
    CopyIn(Source, pending.Path);
  } catch (const EFileStoreError&) {
    throw;
  } catch (const kv::archive::EKBXException&) {
    throw EFileStoreError("Error loading file " + name);
  }
  Step("copied");

  // Not every file system records a birth time; the last change stands in for it then.
  const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
  try {
    FFiles.Append();
    FFiles.FieldByName("FilenameOnly").SetAsString(shown);
    FFiles.FieldByName("Filename").SetAsString(name);
    FFiles.FieldByName("FilePath").SetAsString(folder);
    FFiles.FieldByName("NodeID").SetAsInteger(int32_t(NodeID));
    FFiles.FieldByName("FileSize").SetAsString(SizeText(info.size()));
    TZYRVariant stamp;
    // The reverse of ToDateTime: the same constant is subtracted here and added there, so the two
    // must change together.
    stamp.SetAsTimeStamp(TZYRTimeStamp{int32_t(created.date().toJulianDay() - kDayNumberToJulian),
                                       created.time().msecsSinceStartOfDay()});
    FFiles.FieldByName("CreateDate").SetValue(stamp);
    FFiles.FieldByName("SavedDate").SetAsString(Utf8(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    if (!Icon.isEmpty()) FFiles.WriteBLOB(FFiles.FieldByName("Icon"), Icon.toStdString());
    FFiles.Post();
  } catch (...) {
    // A failed Append or Post can leave the table in insert state, which would disturb the next
    // locate; Cancel is skipped when the table is already back in Browse.
    if (FFiles.GetState() != kv::engine::sql::TZYRDataSetState::Browse) FFiles.Cancel();
    throw EFileStoreError("Error loading file " + name);
  }
  Step("posted");

  // Last of the archive steps: until it succeeds, the posted row names a file that exists under
  // its pending name alone.
  if (!archive.RenameFile(pending.Path, folder + name)) {
    // The row must not outlive its file: it goes, and the pending entry with it.
    if (RowNames(NodeID, name)) FFiles.Delete();
    throw EFileStoreError("Error loading file " + name);
  }
  pending.Keep = true;
  Step("renamed");
  // Comes after both halves are in place, since from here on the archive holds the only copy.
  if (Move) QFile::remove(Source);
  return name;
}

void TFileStore::Recover(int64_t NodeID) {
  if (FArchive == nullptr || FArchive->ReadOnly()) return;
  const std::string folder = NodeFolder(NodeID);
  if (!FArchive->DirectoryExists(folder)) return;
  std::vector<std::string> pending;
  kv::archive::TKBXSearchRec rec;
  // Names are gathered first and acted on after FindClose, so that no entry is renamed or deleted
  // while the search is still walking the folder.
  for (int32_t r = FArchive->FindFirst(folder + kPendingPrefix + "*", 0, rec); r == 0; r = FArchive->FindNext(rec))
    pending.push_back(rec.Name);
  FArchive->FindClose(rec);
  const size_t prefix = std::string(kPendingPrefix).size();
  for (const std::string& entry : pending) {
    const std::string name = entry.substr(prefix);
    // For ".~attach-a.txt" the first 9 characters are dropped and "a.txt" is looked up. With a row
    // and no stored "a.txt" the entry takes that name; if "a.txt" is already stored, the entry is
    // a leftover and goes.
    if (RowNames(NodeID, name) && !FArchive->FileExists(folder + name))
      FArchive->RenameFile(folder + entry, folder + name);
    else
      FArchive->DeleteFile(folder + entry);
  }
}

std::optional<TStoredFile> TFileStore::Find(int64_t FileID) {
  if (!LocateFile(FileID)) return std::nullopt;
  TStoredFile f;
  f.FileID = FileID;
  f.NodeID = FFiles.FieldByName("NodeID").GetAsLargeInt();
  f.Filename = FFiles.FieldByName("Filename").GetAsString();
  f.FilenameOnly = FFiles.FieldByName("FilenameOnly").GetAsString();
  // An empty path marks a row whose folder or name was refused; Exists and ReImport both treat it
  // as having no file.
  f.ArchivePath = StoredPath(FFiles.FieldByName("FilePath").GetAsString(), f.Filename, f.NodeID).value_or("");
  return f;
}

bool TFileStore::Exists(const TStoredFile& File) const {
  return FArchive != nullptr && !File.ArchivePath.empty() && FArchive->FileExists(File.ArchivePath);
}

bool TFileStore::Delete(int64_t FileID) {
  const std::optional<TStoredFile> file = Find(FileID);
  if (!file) return false;
  kv::archive::TParcelon& archive = NeedArchive(file->Filename);
  std::string pending;
  // A row whose file is missing skips the renaming, so it can still be deleted.
  if (Exists(*file)) {
    pending = NodeFolder(file->NodeID) + kPendingPrefix + file->Filename;
    // The stored file is present, so an older pending entry of this name is a leftover; it would
    // stand in the way of the rename.
    if (archive.FileExists(pending)) archive.DeleteFile(pending);
    if (!archive.RenameFile(file->ArchivePath, pending)) throw EFileStoreError("Could not delete " + file->Filename);
    Step("set aside");
  }
  try {
    // Located again right before deleting, because Delete removes whatever row the cursor is on.
    if (!LocateFile(FileID)) throw EFileStoreError("Could not delete " + file->Filename);
    FFiles.Delete();
  } catch (...) {
    if (!pending.empty()) archive.RenameFile(pending, file->ArchivePath);  // the row stays: so does its file
    throw;
  }
  Step("deleted row");
  if (!pending.empty()) archive.DeleteFile(pending);
  return true;
}

bool TFileStore::Rename(int64_t FileID, const std::string& Name) {
  if (!LocateFile(FileID)) return false;
  FFiles.Edit();
  try {
    // The limit counts bytes, not letters: 26 two-byte letters are 52 bytes and are cut to 25.
    FFiles.FieldByName("FilenameOnly").SetAsString(CutUtf8(Name, 50));
    FFiles.Post();
  } catch (...) {
    FFiles.Cancel();
    throw;
  }
  return true;
}

void TFileStore::ReImport(int64_t FileID, const QString& Source) {
  const std::optional<TStoredFile> file = Find(FileID);
  if (!file || file->ArchivePath.empty()) throw EFileStoreError("Could not locate file " + (file ? file->Filename : ""));
  kv::archive::TParcelon& archive = NeedArchive(file->Filename);
  const int64_t size = QFileInfo(Source).size();
  // ImportFile fills a temporary entry and replaces the stored file only when it is complete.
  archive.OnFileProgress = [this](kv::archive::TParcelon&, const std::string&, double Percent) {
    if (Progress) Progress(Percent);
  };
  try {
    archive.ImportFile(Utf8(Source), file->ArchivePath);
  } catch (...) {
    archive.OnFileProgress = nullptr;
    throw;
  }
  archive.OnFileProgress = nullptr;
  Step("replaced");
  // The row can be gone by now; the new content is already stored, and there is no size left to
  // update.
  if (!LocateFile(FileID)) return;
  FFiles.Edit();
  try {
    FFiles.FieldByName("FileSize").SetAsString(SizeText(size));
    FFiles.Post();
  } catch (...) {
    FFiles.Cancel();
    throw;
  }
}

void TFileStore::Export(kv::archive::TParcelon& Archive, const std::string& ArchivePath, const QString& Target,
                        const kv::archive::TKBXStreamProgressEvent& Progress) {
  const QFileInfo info(Target);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  // The temporary file is made in the target's own folder because rename replaces a file in one
  // step only within one file system. The six X must end the name, as mkostemp fills them in.
  QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".~part-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EFileStoreError("Error saving file");
  bool done = false;
  // Holds references to the path and the flag, so it has to be declared after both; it then runs
  // before they are destroyed.
  struct TCleanUp {
    int Fd;
    const QByteArray& Path;
    bool& Done;
    ~TCleanUp() {
      if (Fd >= 0) ::close(Fd);
      if (!Done) ::unlink(Path.constData());
    }
  } cleanup{fd, temp, done};
  kv::archive::TKBXFileStream stored(&Archive, ArchivePath, kv::archive::TParcelon::kModeReadOnly);
  stored.OnProgress = Progress;
  stored.SaveToFd(fd, Utf8(Target));
  // Readable by others as the user's files usually are, never executable.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) throw EFileStoreError("Error saving file");
  if (::rename(temp.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
    throw EFileStoreError("Error saving file");
  done = true;
}

}  // namespace kv::organizer::files
