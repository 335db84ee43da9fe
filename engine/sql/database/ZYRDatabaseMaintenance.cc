// TZYRDatabase's maintenance: compacting, repairing and changing the
// settings of a database all copy every table into a new database file that
// then takes the old one's place.
//
// Invariants:
// - the old file is only read: the new one is made beside it (same folder,
//   hidden name), its commits left unsynced, and it replaces the old one in
//   a single rename only once it is complete, closed and synced (with the
//   folder synced after). Until that rename the database is wholly the old
//   one, after it wholly the new one; a failure or an abort removes the new
//   file. A process killed before the rename leaves its hidden file, which
//   the next rebuild of that database removes;
// - a repair keeps the damaged file beside the repaired one (a second name,
//   linked before the rename) until the user removes it;
// - no journal outlives its file: both files are closed cleanly before the
//   rename and their journals removed;
// - the component is disconnected afterwards, whatever the outcome.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/Format.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseFiles.h"
#include "engine/sql/definitions/ZYRForeignKeyDefs.h"
#include "engine/sql/services/CurrentMessage.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/TemporaryFile.h"

namespace kv::engine::sql {

namespace {

constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";

template <class... A>
std::string Fmt(std::string_view Text, const A&... Args) {
  return FormatChecked(Text, Args...).value_or(std::string(Text));
}

std::filesystem::path FolderOf(const std::string& FileName) {
  const std::filesystem::path p(FileName);
  return p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
}

// The hidden name prefix of a rebuild's new file beside FileName.
std::string RebuildPrefix(const std::string& FileName) {
  return "." + std::filesystem::path(FileName).filename().string().substr(0, 200) + ".rebuild.";
}

// A file and its journal go, whatever is left of them.
void RemoveQuietly(const std::string& FileName) noexcept {
  ::unlink(FileName.c_str());
  ::unlink(TZYRRollbackJournal::JournalFileName(FileName).c_str());
}

// New files of earlier rebuilds of this database that a killed process
// left, all but Own (and its journal). Called while the database is held
// exclusively, so no other rebuild of it is running.
void RemoveStaleRebuilds(const std::string& FileName, const std::string& Own) {
  const std::string prefix = RebuildPrefix(FileName);
  const std::string own = std::filesystem::path(Own).filename().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FolderOf(FileName), error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && name.compare(0, own.size(), own) != 0)
      ::unlink(entry.path().c_str());
  }
}

int SyncPath(const std::string& Path, bool Directory) {
  const int fd = ::open(Path.c_str(), (Directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// A free name beside FileName for the damaged file a repair keeps.
std::string KeptName(const std::string& FileName) {
  std::string name = FileName + ".damaged";
  for (int n = 2; std::filesystem::exists(name); ++n) name = FileName + ".damaged." + std::to_string(n);
  return name;
}

}  // namespace

void TZYRDatabase::CompactDatabase() {
  if (FDatabaseName == "MEMORY" || FDatabaseName == "TEMP")
    throw EZYRException(10740, "Operation can be performed only on disk database");
  std::string log;
  if (!RebuildDatabaseFile(dboCompact, log, nullptr, nullptr, false))
    throw EZYRException::CreateFmt(10739, "Cannot compact database file '%s', repair database is recommended. Error log: %s",
                                   FDatabaseFileName, log);
}

bool TZYRDatabase::RepairDatabase(std::string& Log, bool PageByPage) {
  if (FDatabaseName == "MEMORY" || FDatabaseName == "TEMP")
    throw EZYRException(10741, "Operation can be performed only on disk database");
  return RebuildDatabaseFile(dboRepair, Log, nullptr, nullptr, PageByPage);
}

bool TZYRDatabase::ChangeDatabaseSettings(const TZYROptionsEditor& NewOptions,
                                          const TZYRCryptoParamsEditor& NewCryptoParams) {
  if (FDatabaseName == "MEMORY" || FDatabaseName == "TEMP")
    throw EZYRException(50029, "Operation can be performed only on disk database");
  std::string log;
  return RebuildDatabaseFile(dboChangeSettings, log, &NewOptions, &NewCryptoParams, false);
}

bool TZYRDatabase::RebuildDatabaseFile(TZYRDatabaseOperation Mode, std::string& Log, const TZYROptionsEditor* NewOptions,
                                       const TZYRCryptoParamsEditor* NewCryptoParams, bool PageByPage) {
  Log.clear();
  PageByPage = PageByPage && Mode == dboRepair;
  if (GetConnected()) DatabaseError(kOpenDatabase);
  if (!FExclusive) throw EZYRException::CreateFmt(10743, "Database '%s' is not opened in exclusive mode", FDatabaseName);
  FRepairedFromFileName.clear();

  auto progress = [&](double Percent) {
    bool abort = false;
    if (OnProgress) OnProgress(*this, Percent, Mode, abort);
    return abort;
  };

  // The new database, beside the old one under a hidden name.
  const std::string newFile = os::CreateTemporaryFile(FolderOf(FDatabaseFileName).string(), RebuildPrefix(FDatabaseFileName));
  if (newFile.empty()) {
    Log += Fmt("Cannot create database file '%s' due to error: %s", FDatabaseFileName + ".rebuild",
               std::string(std::strerror(errno)));
    return false;
  }
  auto fresh = std::make_unique<TZYRDatabase>(FEngine, FSession);
  TZYRDatabase& target = *fresh;
  // Whatever the outcome, neither database stays connected and the new
  // file goes unless it took the old one's place.
  bool replaced = false;
  struct TCleanup {
    TZYRDatabase& Self;
    std::unique_ptr<TZYRDatabase>& Fresh;
    const std::string& NewFile;
    bool& Replaced;
    ~TCleanup() {
      try {
        Fresh.reset();
      } catch (...) {
      }
      if (!Replaced) RemoveQuietly(NewFile);
      try {
        Self.Close();
      } catch (...) {
      }
    }
  } cleanup{*this, fresh, newFile, replaced};
  auto abortStep = [&] {
    Log += "\r\nOperation aborted";
    return false;
  };

  target.SetDatabaseName(MakeUniqueName("TempDatabase"));
  target.SetDatabaseFileName(newFile);
  target.GetOptions().Assign(Mode == dboChangeSettings && NewOptions ? *NewOptions : FOptions);
  target.GetCryptoParams().Assign(Mode == dboChangeSettings && NewCryptoParams ? *NewCryptoParams : FCryptoParams);
  target.GetLockParams().Assign(FLockParams);
  target.SetExclusive(true);
  try {
    target.CreateDatabase();
  } catch (...) {
    Log += Fmt("Cannot create database file '%s' due to error: %s", newFile, CurrentMessage());
    return false;
  }
  try {
    Open();
  } catch (...) {
    Log += Fmt("Cannot open database file '%s' due to error: %s", FDatabaseFileName, CurrentMessage());
    return false;
  }
  RemoveStaleRebuilds(FDatabaseFileName, newFile);
  std::vector<std::string> tables;
  try {
    GetTableNames(&tables);
  } catch (...) {
    Log += Fmt("Cannot get table names list from database file %s due to error: '%s'", FDatabaseFileName,
               CurrentMessage());
    return false;
  }
  if (progress(0)) return abortStep();
  try {
    target.Open();
    // The new file is synced once, whole, before it replaces the old one.
    if (auto* disk = dynamic_cast<TZYRDiskDatabaseData*>(target.GetHandle()->GetDatabaseData()))
      if (disk->GetDiskPageManager() != nullptr) disk->GetDiskPageManager()->SetSyncCommits(false);
  } catch (...) {
    Log += Fmt("Cannot open database file '%s' due to error: %s", newFile, CurrentMessage());
    return false;
  }

  // Each table with its rows; its foreign keys are kept for the end, when
  // every table they may refer to is there.
  std::vector<std::unique_ptr<TZYRForeignKeyDefs>> keys;
  if (!tables.empty()) {
    TZYRTable table(FEngine);
    table.SetSessionName(GetSessionName());
    table.SetDatabaseName(FDatabaseName);
    table.SetExclusive(true);
    table.OnProgress = [this](TZYRTable& Table, double Percent, TZYRTableOperation Operation, bool& Abort) {
      if (OnTableProgress) OnTableProgress(*this, Percent, Operation, Table.GetTableName(), Abort);
    };
    for (size_t n = 0; n < tables.size(); ++n) {
      table.Close();
      table.SetTableName(tables[n]);
      keys.push_back(std::make_unique<TZYRForeignKeyDefs>());
      bool copied = false;
      if (!PageByPage) copied = table.RestructureTable(true, Log, &target, keys.back().get());
      if (!copied && Mode == dboRepair) {
        // Record by record every row that can be read: what a table read
        // through its data set could not give is not lost with the table.
        if (keys.back()->GetCount() == 0) {
          try {
            table.Open();
            keys.back()->Assign(table.GetForeignKeyDefs());
          } catch (...) {
          }
          table.Close();
        }
        try {
          TZYRTable partial(FEngine);
          partial.SetSessionName(GetSessionName());
          partial.SetDatabaseName(target.GetDatabaseName());
          partial.SetTableName(tables[n]);
          if (partial.GetExists()) partial.DeleteTable(true);
        } catch (...) {
        }
        copied = table.RepairTableEx(Log, true, &target);
      }
      if (!copied && Mode != dboRepair) return abortStep();
      if (progress(double(n + 1) * 100.0 / double(tables.size()))) return abortStep();
    }
    for (size_t n = 0; n < tables.size(); ++n) {
      table.Close();
      table.SetDatabaseName(target.GetDatabaseName());
      table.SetTableName(tables[n]);
      for (int32_t k = 0; k < keys[n]->GetCount(); ++k) {
        const TZYRForeignKeyDef& key = *keys[n]->GetItem(k);
        try {
          table.AddForeignKey(key);
        } catch (...) {
          Log += Fmt("Cannot add foreign key '%s' to table '%s' due to error: \r\n%s\r\n", key.Name, tables[n],
                     CurrentMessage());
        }
      }
    }
  }

  try {
    target.Close();
  } catch (...) {
    Log += Fmt("Cannot close database file '%s' due to error: %s", newFile, CurrentMessage());
    return false;
  }
  try {
    Close();
  } catch (...) {
    Log += Fmt("Cannot close database file '%s' due to error: %s", FDatabaseFileName, CurrentMessage());
    return false;
  }

  // The swap: the new file on disk, the journals of both (closed cleanly,
  // so holding nothing) gone, a repair's damaged file kept under a second
  // name, then one rename.
  int error = SyncPath(newFile, false);
  std::string kept;
  if (error == 0 && Mode == dboRepair) {
    kept = KeptName(FDatabaseFileName);
    if (::link(FDatabaseFileName.c_str(), kept.c_str()) != 0) error = errno;
  }
  if (error == 0) {
    ::unlink(TZYRRollbackJournal::JournalFileName(newFile).c_str());
    ::unlink(TZYRRollbackJournal::JournalFileName(FDatabaseFileName).c_str());
    if (::rename(newFile.c_str(), FDatabaseFileName.c_str()) != 0) error = errno;
  }
  if (error != 0) {
    if (!kept.empty()) ::unlink(kept.c_str());
    Log += Fmt("Cannot replace database file '%s' due to error: %s", FDatabaseFileName,
               std::string(std::strerror(error)));
    return false;
  }
  replaced = true;
  SyncPath(FolderOf(FDatabaseFileName).string(), true);
  FRepairedFromFileName = kept;
  progress(100);
  return true;
}

}  // namespace kv::engine::sql
