// Every statement kind cut off after each of its tokens: each prefix runs or
// raises the engine's error, never crashes or hangs, and one that raises
// leaves the rows as they were.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/base/runtime/ZYRException.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using dmltest::Rows;
using statementtest::TDatabaseFixture;

// The statements share one database and build on each other: X is created, indexed, altered,
// renamed to Y and dropped. Their order matters, because a later statement moved forward would
// fail on a missing table and test much less.
TEST(TruncatedStatements, EachPrefixRunsOrRaisesAndKeepsTheRows) {
  TDatabaseFixture f;
  Exec(*f.Engine,
       "CREATE TABLE T (A INTEGER, B VARCHAR(20), C BLOB);"
       "CREATE TABLE S (A INTEGER, B VARCHAR(20));"
       "INSERT INTO T VALUES (1, 'one', 'x'); INSERT INTO T VALUES (2, NULL, NULL); INSERT INTO S VALUES (1, 's')");
  // Tokens are separated by blanks so that a prefix ends after a whole token.
  const char* statements[] = {
      "SELECT DISTINCT TOP 2 T.A , S.B AS [x y] FROM T LEFT OUTER JOIN S ON T.A = S.A WHERE T.A > 0 "
      "GROUP BY T.A , S.B HAVING COUNT ( * ) > 0 ORDER BY 1 DESC NOCASE",
      "SELECT A FROM T NATURAL FULL JOIN S UNION ALL CORRESPONDING BY ( A ) ( SELECT A FROM S ) "
      "INTERSECT SELECT A FROM T EXCEPT SELECT A FROM S MINUS SELECT A FROM T",
      "SELECT * FROM T a CROSS JOIN S b INNER JOIN T c USING ( A ) RIGHT JOIN S d ON d.A = c.A",
      "SELECT A INTO Copy FROM T WHERE A IN ( SELECT A FROM S WHERE B LIKE 's%' ) AND B BETWEEN 'a' AND 'z'",
      "INSERT INTO S ( A , B ) VALUES ( 5 , 'five' )",
      "INSERT INTO S ( A , B ) SELECT A , B FROM T WHERE A = 2",
      "UPDATE S SET B = 'upd' , A = A + 10 WHERE A = 5",
      "DELETE FROM S WHERE A > 10",
      "CREATE TABLE X ( K INTEGER NOT NULL DEFAULT 5 , V VARCHAR ( 10 ) UNIQUE , "
      "PRIMARY KEY [PK_X] ( K ) , FOREIGN KEY FK ( K ) REFERENCES S ON DELETE CASCADE )",
      "CREATE UNIQUE INDEX IF NOT EXISTS IX ON X ( V DESC NOCASE , K )",
      "ALTER TABLE X ADD COLUMN ( W INTEGER )",
      "ALTER TABLE X ALTER COLUMN ( W VARCHAR ( 5 ) )",
      "ALTER TABLE X RENAME COLUMN W TO W2",
      "ALTER TABLE X DROP COLUMN ( W2 )",
      "ALTER TABLE X DROP CONSTRAINT FK RESTRICT",
      "DROP INDEX IF EXISTS X . IX",
      "RENAME TABLE X TO Y",
      "DROP TABLE Y CASCADE",
      "START TRANSACTION",
      "COMMIT NOFLUSH",
  };
  auto rows = [&] { return std::make_pair(Rows(*f.Engine, "SELECT * FROM T"), Rows(*f.Engine, "SELECT * FROM S")); };
  for (const char* statement : statements) {
    std::vector<std::string> tokens;
    std::istringstream in(statement);
    // Splitting is by blanks alone, so quoted values in the list must not contain any. The name [x
    // y] does, which gives one prefix that ends inside the brackets.
    for (std::string t; in >> t;) tokens.push_back(t);
    std::string prefix;
    for (const std::string& token : tokens) {
      prefix += (prefix.empty() ? "" : " ") + token;
      SCOPED_TRACE(prefix);
      // Taken anew for each prefix, because a prefix can be a complete statement: 'DELETE FROM S'
      // runs and empties S.
      const auto before = rows();
      bool raised = false;
      try {
        Exec(*f.Engine, prefix);
      } catch (const EZYRException&) {
        raised = true;
      } catch (const std::exception& e) {
        // Counts as a failure, but the loop goes on, so the rows are still compared and later
        // prefixes still run.
        ADD_FAILURE() << "not an engine error: " << e.what();
        raised = true;
      }
      if (raised) EXPECT_EQ(rows(), before);
      // START TRANSACTION leaves a transaction open, which would otherwise cover all prefixes
      // after it.
      if (f.Db->InTransaction()) f.Db->Rollback();
      // Prefixes of SELECT INTO create Copy, and the next one needs the name free. This also runs
      // when there is no Copy, outside the try block, so it relies on DROP TABLE accepting a
      // missing table.
      Exec(*f.Engine, "DROP TABLE Copy");
    }
  }
  // After all the failed statements the engine must still write and read a row.
  Exec(*f.Engine, "INSERT INTO S VALUES (9, 'still')");
  EXPECT_EQ(Rows(*f.Engine, "SELECT B FROM S WHERE A = 9"), std::vector<std::string>{"still"});
}

}  // namespace
}  // namespace kv::engine::sql
