// Invariant: the old table goes aside only once the new one is complete,
// so a table under an aside name with no table of its own name means the
// swap is to be finished, never undone.
#include "engine/sql/table/ZYRTableSwap.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/CurrentMessage.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

// A closed component of Like's database for the table Name.
void Aim(TZYRTable& Work, TZYRTable& Like, const std::string& Name) {
  Work.SetSessionName(Like.GetSessionName());
  Work.SetDatabaseName(Like.GetDatabaseName());
  Work.SetInMemory(Like.GetInMemory());
  Work.SetExclusive(true);
  Work.SetTableName(Name);
}

std::vector<std::string> TableNames(TZYRTable& Like) {
  std::vector<std::string> names;
  if (TZYRDatabase* db = Like.GetDatabase()) {
    db->GetTableNames(&names);
    return names;
  }
  TZYRSession* session = Like.GetEngine().GetSessionList().FindSession(Like.GetSessionName());
  if (session == nullptr) return names;
  if (TZYRDatabase* db = session->FindDatabase(Like.GetDatabaseName())) {
    db->GetTableNames(&names);
    return names;
  }
  TZYRDatabase* db = session->OpenDatabase(Like.GetDatabaseName());
  if (db == nullptr) return names;
  try {
    db->GetTableNames(&names);
  } catch (...) {
    session->CloseDatabase(*db);
    throw;
  }
  session->CloseDatabase(*db);
  return names;
}

bool HasName(const std::vector<std::string>& Names, const std::string& Name) {
  return std::any_of(Names.begin(), Names.end(), [&](const std::string& N) { return SameObjectName(N, Name); });
}

// The table a rebuild's name of Prefix stands for ("" when Name is none).
std::string RebuiltName(const std::string& Name, const std::string& Prefix) {
  if (Name.size() <= Prefix.size() || !SameObjectName(Name.substr(0, Prefix.size()), Prefix)) return {};
  const size_t cut = Name.rfind('_');
  if (cut == std::string::npos || cut <= Prefix.size() || cut + 1 == Name.size()) return {};
  for (size_t i = cut + 1; i < Name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(Name[i]))) return {};
  return Name.substr(Prefix.size(), cut - Prefix.size());
}

void DropTable(TZYRTable& Like, const std::string& Name) {
  TZYRTable work(Like.GetEngine());
  Aim(work, Like, Name);
  work.DeleteTable(true);
}

}  // namespace

bool FinishTableSwap(TZYRTable& Like, const std::string& Name, const std::string& Aside, const std::string& NewName,
                     std::string& Log) {
  std::vector<std::string> names = TableNames(Like);
  if (!HasName(names, Name)) {
    if (!HasName(names, NewName)) {
      Log += "Error - table '" + Name + "' cannot take its place again. Its rows stay in table '" + Aside + "'\r\n";
      return false;
    }
    // The other tables' keys to the old table go before the new one takes
    // the name: its own keys of theirs, named for the time being, then take
    // the keys' names.
    try {
      TZYRTable work(Like.GetEngine());
      for (const std::string& other : names) {
        if (SameObjectName(other, Aside) || SameObjectName(other, NewName)) continue;
        Aim(work, Like, other);
        work.Open();
        std::vector<std::string> keys;
        for (int32_t k = 0; k < work.GetForeignKeyDefs().GetCount(); ++k) {
          const TZYRForeignKeyDef* key = work.GetForeignKeyDefs().GetItem(k);
          if (SameObjectName(key->ReferencedTable, Aside)) keys.push_back(key->Name);
        }
        work.Close();
        for (const std::string& key : keys) work.DeleteForeignKey(key, false);
      }
    } catch (...) {
      Log += "Error - cannot delete foreign keys referencing table '" + Aside + "' due to error: \r\n" +
             CurrentMessage() + "\r\n";
      return false;
    }
    try {
      TZYRTable work(Like.GetEngine());
      Aim(work, Like, NewName);
      work.RenameTable(Name);
    } catch (...) {
      Log += "Error - cannot rename temporary table '" + NewName + "' to '" + Name + "' due to error: \r\n" +
             CurrentMessage() + "\r\n";
      return false;
    }
  }
  try {
    DropTable(Like, Aside);
  } catch (...) {
    Log += "Error - cannot delete table '" + Aside + "' due to error: \r\n" + CurrentMessage() + "\r\n";
  }
  return true;
}

void RecoverTableSwaps(TZYRTable& Like, const std::string* Only) {
  const std::vector<std::string> names = TableNames(Like);
  for (const std::string& aside : names) {
    const std::string name = RebuiltName(aside, kAsideTablePrefix);
    if (name.empty() || (Only != nullptr && !SameObjectName(name, *Only))) continue;
    // The new table of this swap: the one left of that table's rebuilds
    // (a second one would be a copy still being filled when the swap began,
    // which cannot be: a rebuild finds and ends what an earlier left).
    std::vector<std::string> fresh;
    for (const std::string& n : names)
      if (SameObjectName(RebuiltName(n, kNewTablePrefix), name)) fresh.push_back(n);
    std::string log;
    if (HasName(names, name) || fresh.size() == 1)
      FinishTableSwap(Like, name, aside, fresh.empty() ? std::string() : fresh.front(), log);
  }
  // A new table whose old one still holds the name and is not aside was
  // being filled: its rows are a partial copy.
  const std::vector<std::string> after = TableNames(Like);
  for (const std::string& fresh : after) {
    const std::string name = RebuiltName(fresh, kNewTablePrefix);
    if (name.empty() || (Only != nullptr && !SameObjectName(name, *Only)) || !HasName(after, name)) continue;
    bool aside = false;
    for (const std::string& n : after) aside = aside || SameObjectName(RebuiltName(n, kAsideTablePrefix), name);
    if (aside) continue;
    try {
      DropTable(Like, fresh);
    } catch (...) {
    }
  }
}

}  // namespace kv::engine::sql
