// TFileStore: a node's attached files, kept as a row of `NodeFiles` and a
// stored file in the node's archive folder, always changed together:
//
//   attach:  the host file is copied whole into a pending entry ".~attach-"
//            + name, the row is posted, the pending entry is renamed to the
//            name (one directory write); only then does Move remove the source;
//   delete:  the stored file is renamed to its pending entry, the row is
//            deleted, the pending entry goes.
//
// A run stopped anywhere leaves at most a pending entry; Recover settles it
// from the rows: with a row naming it and no stored file of that name it is
// put in place (the row was posted, or its delete never was), else it goes.
// So no row lacks its file and no half-copied or stray entry stays.
//
// Names read from rows pass StoredPath: a row never names a file outside
// its node's folder.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "archive/KBXAdvancedFileStream.h"
#include "archive/Parcelon.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::files {

// A failure the files view shows as its message.
class EFileStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a row of `NodeFiles` says of its file.
struct TStoredFile {
  int64_t FileID = 0;
  int64_t NodeID = 0;
  std::string Filename;      // the stored name
  std::string FilenameOnly;  // the shown name
  std::string ArchivePath;   // empty when the row names no file of its node's folder
};

inline constexpr const char* kPendingPrefix = ".~attach-";

class TFileStore {
 public:
  // Files is the `NodeFiles` table (TblFiles).
  explicit TFileStore(kv::engine::sql::TZYRDataSet& Files);

  void SetArchive(kv::archive::TParcelon* Archive) { FArchive = Archive; }
  kv::archive::TParcelon* Archive() const { return FArchive; }

  // Asked when the node holds a file of the name: true adds a new version.
  std::function<bool(const std::string& Name)> AskVersion;
  // Copy progress; may throw (EOperationCancelled) to stop the copy.
  kv::archive::TKBXStreamProgressEvent Progress;
  // Called after each write of an attach, a delete or a re-import, with its
  // name: tests stop the process there.
  std::function<void(const char* Step)> OnStep;

  // Attaches the host file Source to node NodeID with the picture Icon;
  // the stored name, or none when the user declined a new version. Move
  // removes the source once both the stored file and the row are in place.
  // Failures leave nothing behind and raise EFileStoreError "Error loading
  // file " + name; a stop from Progress passes through likewise.
  std::optional<std::string> Attach(const QString& Source, int64_t NodeID, bool Move, const QByteArray& Icon);

  // Settles the pending entries of the node's folder (see above).
  void Recover(int64_t NodeID);

  // Makes the row of FileID current; none when there is no such row.
  std::optional<TStoredFile> Find(int64_t FileID);
  bool Exists(const TStoredFile& File) const;

  // Deletes the row and then the stored file; false when there is no row.
  bool Delete(int64_t FileID);

  // The row's shown name becomes Name (cut to the column); the stored file keeps its name.
  bool Rename(int64_t FileID, const std::string& Name);

  // Puts the host file Source in place of the stored file of FileID (whole
  // or not at all) and updates the row's `FileSize`.
  void ReImport(int64_t FileID, const QString& Source);

  // The stored file, read whole into the host file Target, which gets no
  // execute permission; a half-written target never takes Target's place.
  static void Export(kv::archive::TParcelon& Archive, const std::string& ArchivePath, const QString& Target,
                     const kv::archive::TKBXStreamProgressEvent& Progress);

  // The row's values as stored (CreateDate as a local date-time).
  static QDateTime ToDateTime(const kv::engine::sql::TZYRField& Field);

 private:
  void Step(const char* Name) {
    if (OnStep) OnStep(Name);
  }
  kv::archive::TParcelon& NeedArchive(const std::string& Name) const;
  bool LocateFile(int64_t FileID);
  bool RowNames(int64_t NodeID, const std::string& Filename);
  void CopyIn(const QString& Source, const std::string& Pending);

  kv::engine::sql::TZYRDataSet& FFiles;       // NodeFiles
  kv::archive::TParcelon* FArchive = nullptr;  // of the open collection
};

}  // namespace kv::organizer::files
