// A new database file in the temporary folder, opened as "db" through its own
// engine, and removed again: the common start of the SQL benchmarks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"

namespace kv::bench {

struct TBenchDatabase {
  std::unique_ptr<engine::sql::TZYREngine> Engine =
      std::make_unique<engine::sql::TZYREngine>(std::make_unique<engine::sql::TZYRLocalSQLServices>());
  std::unique_ptr<engine::sql::TZYRDatabase> Db;
  std::string File;

  explicit TBenchDatabase(const std::string& Stem) {
    File = (std::filesystem::temp_directory_path() / (Stem + std::to_string(::getpid()) + ".adb")).string();
    std::filesystem::remove(File);
    {
      engine::sql::TZYRDatabase creator(*Engine);
      creator.SetDatabaseName("creator");
      creator.SetDatabaseFileName(File);
      creator.CreateDatabase();
    }
    Db = std::make_unique<engine::sql::TZYRDatabase>(*Engine);
    Db->SetDatabaseName("db");
    Db->SetDatabaseFileName(File);
    Db->Open();
  }
  ~TBenchDatabase() {
    Db.reset();
    Engine.reset();
    std::filesystem::remove(File);
  }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;
};

}  // namespace kv::bench
