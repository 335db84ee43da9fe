// A collection made through the data module alone, in a temporary folder,
// with the test application made before any widget; and the rows a query
// reads back, one "v1|v2|..." text each (NULL for nulls).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "organizer/data/DataForm.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::test {

struct TCollection {
  bool App = (kv::testing::TestApp(), true);  // before any widget
  kv::test::TempDir Dir;
  std::string File = Dir.File("notes.adb");
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine = kv::engine::sql::sqltest::MakeEngine();
  std::unique_ptr<TDataForm> Form = std::make_unique<TDataForm>(*Engine);

  // Creates the collection and opens its tables.
  TCollection() {
    Form->CreateCollection(File);
    Form->OpenTables();
  }

  std::vector<std::string> Rows(const std::string& Select) {
    return kv::engine::sql::dmltest::Rows(*Engine, Select, TDataForm::kDatabaseName);
  }
  void Exec(const std::string& Script) { kv::engine::sql::dmltest::Exec(*Engine, Script, TDataForm::kDatabaseName); }
};

}  // namespace kv::organizer::test
