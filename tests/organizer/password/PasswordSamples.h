// A closed collection for the password tests: a database of the organizer's
// schema with a few nodes, and its archive with a stored file; which
// password opens each file, and what each holds.
#pragma once

#include <optional>

#include "archive/Parcelon.h"
#include "organizer/password/PasswordChange.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/organizer/search/SearchSamples.h"

namespace kv::organizer::password::test {

using namespace kv::engine::sql;
using search::test::TCollection;

inline constexpr int32_t kPageSize = 8192;  // not the settings change's default

struct TClosedCollection : TCollection {
  std::string Archive = Dir / "Notes.kbx";
  std::vector<uint8_t> Stored = organizer::testing::Bytes(70000, 3);

  explicit TClosedCollection(const std::string& Password = "") : TCollection(kPageSize) {
    for (int i = 0; i < 5; ++i) AddNode("Document", "notes " + std::to_string(i));
    Db->Close();
    Db.reset();
    {
      archive::TParcelon a(Archive, archive::TParcelon::kModeCreate, "", "", "", 2);
      a.ForceDirectories("\\1");
      organizer::testing::Put(a, "\\1\\file.txt", Stored);
    }
    if (!Password.empty()) Change("", Password);
  }

  TPasswordChangeResult Change(const std::string& Old, const std::string& New,
                               const TPasswordChange::TProgress& Progress = {}) {
    TPasswordChange change(*Engine, File, Archive);
    return change.Run(Old, New, Progress);
  }

  // The database's notes and page size when Password opens it, else nothing.
  std::optional<std::pair<std::vector<std::string>, int32_t>> Database(const std::string& Password) {
    TZYRDatabase db(*Engine);
    db.SetDatabaseName("check");
    db.SetDatabaseFileName(File);
    db.GetCryptoParams().SetPassword(Password);
    if (db.IsPasswordProtected() != !Password.empty() || !db.IsPasswordValid()) return std::nullopt;
    db.Open();
    TZYRTable t(*Engine);
    t.SetDatabaseName("check");
    t.SetTableName("NodeData");
    t.Open();
    std::vector<std::string> notes;
    for (t.First(); !t.GetEof(); t.Next()) notes.push_back(t.FieldByName("Notes").GetAsString());
    t.Close();
    const int32_t pageSize = db.GetOptions().GetPageSize();
    db.Close();
    return std::make_pair(notes, pageSize);
  }

  // The stored file when Password opens the archive, else nothing.
  std::optional<std::vector<uint8_t>> ArchiveFile(const std::string& Password) {
    try {
      archive::TParcelon a(Archive, archive::TParcelon::kModeReadOnly, Password, "", "", 0);
      if (a.IsEncrypted() == Password.empty()) return std::nullopt;
      return organizer::testing::Get(a, "\\1\\file.txt");
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Both files open with Password and hold what they held.
  bool OpensWith(const std::string& Password) {
    const auto db = Database(Password);
    const auto stored = ArchiveFile(Password);
    return db && db->first.size() == 5 && db->first[4] == "notes 4" && db->second == kPageSize && stored &&
           *stored == Stored;
  }
};

}  // namespace kv::organizer::password::test
