// Random SQL scripts run by a query on the in-memory database: every
// statement the dispatcher knows, parsed and run one after the other, with
// parameters p (an integer) and q (text). Bad scripts give engine or
// component errors; no script may crash or take long. The engine, and with
// it the in-memory tables a script made, is made anew every 1,000 inputs so
// that tables do not pile up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static std::unique_ptr<TZYREngine> engine;
  static int runs = 0;
  if (!engine || ++runs % 1000 == 0) {
    engine.reset();
    engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto start = std::chrono::steady_clock::now();
  {
    TZYRQuery query(*engine);
    query.SetInMemory(true);
    query.SetSQLText(text);
    for (int i = 0; i < query.GetParams().GetCount(); ++i) {
      TZYRParam& p = query.GetParams().GetItem(i);
      if (p.GetName() == "p") p.SetAsInteger(7);
      if (p.GetName() == "q") p.SetAsString("seven");
    }
    try {
      query.ExecSQL();
      query.GetRowsAffected();
    } KV_FUZZ_EXPECTED_ERRORS
    try {
      query.Open();
      for (int rows = 0; rows < 100 && !query.GetEof(); ++rows) query.Next();
      query.Close();
    } KV_FUZZ_EXPECTED_ERRORS
  }
  if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
    std::fprintf(stderr, "an input of %zu bytes took over two seconds\n", size);
    std::abort();
  }
  return 0;
}
