// The table and index definition statements read as parsers alone: column
// settings, keys, foreign keys and actions, and every refusal with its code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/statements/ddl/ZYRDDLAlterTable.h"
#include "engine/sql/statements/ddl/ZYRDDLCreateIndex.h"
#include "engine/sql/statements/ddl/ZYRDDLCreateTable.h"
#include "engine/sql/statements/ddl/ZYRDDLDropIndex.h"
#include "engine/sql/statements/ddl/ZYRDDLDropTable.h"
#include "engine/sql/statements/ddl/ZYRDDLRenameTable.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// A statement parsed where the dispatcher leaves it: at the second token,
// RENAME at its first.
template <class T>
struct TParsed {
  // Parsing happens in the constructor, so a refusal leaves as an exception while the object is
  // still being built. The members already made are destroyed, and the caller never holds a
  // half-parsed statement. ParseAny relies on this when it wants nothing but the error.
  explicit TParsed(const std::string& Sql) : Lexer(Sql, nullptr), Owner(*Engine) {
    Lexer.HasNextCommand();
    TToken first;
    Lexer.GetCurrentToken(first);
    // The word TABLE is optional after RENAME, so RENAME t TO u and RENAME TABLE t TO u both have
    // to work from the first token. For the other statements index 1 is the word after the verb,
    // such as TABLE, INDEX or UNIQUE; first is merely reused as the output argument.
    if (!IsKeyword(first, kwRENAME)) Lexer.SetTokenIndex(1, first);
    Command = std::make_unique<T>(Lexer, Owner);
    Command->Parse();
  }
  TZYRLexer Lexer;
  // Stands before Owner because members are initialised in the order of declaration and Owner is
  // built from *Engine; with the two swapped, an empty pointer would be dereferenced.
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  statementtest::TOwnerQueryDouble Owner;
  // Declared last, so it is destroyed first, while the lexer and the owner it was built on still
  // exist.
  std::unique_ptr<T> Command;
};

// Parses with the class the statement's first words choose.
void ParseAny(const std::string& Sql) {
  // The order of the tests matters: CREATE TABLE has to be tried before the bare CREATE, which
  // takes what is left, so CREATE UNIQUE x reaches the index parser. The prefixes are compared
  // with case, hence the capitals in the statements. Text that matches no prefix goes to the DROP
  // INDEX parser.
  if (Sql.rfind("CREATE TABLE", 0) == 0) TParsed<TZYRDDLCreateTable> p(Sql);
  else if (Sql.rfind("DROP TABLE", 0) == 0) TParsed<TZYRDDLDropTable> p(Sql);
  else if (Sql.rfind("ALTER", 0) == 0) TParsed<TZYRDDLAlterTable> p(Sql);
  else if (Sql.rfind("RENAME", 0) == 0) TParsed<TZYRDDLRenameTable> p(Sql);
  else if (Sql.rfind("CREATE", 0) == 0) TParsed<TZYRDDLCreateIndex> p(Sql);
  else TParsed<TZYRDDLDropIndex> p(Sql);
}

// Gives the text and the number of the data type, as in 5:7. A null keeps its type number too, as
// in NULL:7, so a null of the wrong type still fails a comparison.
std::string Value(const std::unique_ptr<TZYRVariant>& V) {
  if (V->IsNull()) return "NULL:" + std::to_string(V->DataType());
  return V->GetAsString() + ":" + std::to_string(V->DataType());
}

// The settings a column was given, in a fixed order; absent ones are left out.
std::string Describe(const TSQLFieldDef& C) {
  // Most settings are tested for presence first and read second, so a setting given as zero or
  // false still shows: NULL after a column gives required=0, while a column without either word
  // gives no required at all.
  std::string s = C.Name;
  auto add = [&](const char* Key, const std::string& V) { s += std::string(" ") + Key + "=" + V; };
  if (C.EngineType) add("type", std::to_string(*C.EngineType));
  // A size of 0 is treated like a missing one, so this text cannot tell the two apart.
  if (C.Size && *C.Size != 0) add("size", std::to_string(*C.Size));
  if (C.Required) add("required", std::to_string(*C.Required));
  if (C.Increment) add("inc", std::to_string(*C.Increment));
  if (C.InitialValue) add("init", std::to_string(*C.InitialValue));
  if (C.MinAutoIncValue) add("min", std::to_string(*C.MinAutoIncValue));
  if (C.MaxAutoIncValue) add("max", std::to_string(*C.MaxAutoIncValue));
  if (C.Cycled) add("cycled", std::to_string(*C.Cycled));
  if (C.BlobBlockSize) add("block", std::to_string(*C.BlobBlockSize));
  if (C.BlobCompressionAlgorithm) add("alg", std::to_string(*C.BlobCompressionAlgorithm));
  if (C.BlobCompressionMode) add("mode", std::to_string(*C.BlobCompressionMode));
  if (C.DefaultValue) add("default", Value(C.DefaultValue));
  if (C.MinValue) add("minvalue", Value(C.MinValue));
  if (C.MaxValue) add("maxvalue", Value(C.MaxValue));
  // The key marks are plain flags and carry no value, so only the word is added when one is set.
  if (C.PrimaryKey) s += " pk";
  if (C.Unique) s += " unique";
  return s;
}

// The whole description is compared, so a setting the parser filled in unasked would fail its case
// just as a lost one would.
TEST(DDLParse, ColumnDefinitionsKeepEverySettingWrittenAndNothingElse) {
  struct Case {
    const char* Column;
    // Inside AUTOINC, NOMINVALUE becomes 0 and NOMAXVALUE becomes 9223372036854775807, but on an
    // ordinary column both become nulls. A default may take the column's type while a bound does
    // not: for SIGNEDINT32 the default 5 has type 7 and the bounds have type 8. An expression is
    // reduced to its value, 1 + 2 to 3. SNAPPY gives the same algorithm number as NONE, and ASC
    // and CASE after PRIMARY KEY leave no trace.
    const char* Expected;
  } cases[] = {
      {"[NodeID] AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE MAXVALUE 2147483647 NOCYCLED)",
       "NodeID type=12 inc=1 init=0 min=0 max=2147483647 cycled=0"},
      {"[PictureID] AUTOINC (AUTOINCINTEGER INITIALVALUE 0 INCREMENT 1)", "PictureID type=15 inc=1 init=0"},
      {"a AUTOINC (SMALLINT, CYCLED)", "a type=14 cycled=1"},
      {"a AUTOINC (CARDINAL NOMAXVALUE)", "a type=19 max=9223372036854775807"},
      {"a AUTOINC (LARGEINT INCREMENT -2 MINVALUE -9223372036854775808)",
       "a type=16 inc=-2 min=-9223372036854775808"},
      {"a AUTOINCBYTE (INITIALVALUE 7)", "a type=17 init=7"},
      {"a AUTOINC", "a type=12"},
      {"[Nodetype] CHAR (25)", "Nodetype type=1 size=25"},
      {"v VARBYTES(16) NOT NULL", "v type=30 size=16 required=1"},
      {"w WIDESTRING (8) NULL", "w type=4 size=8 required=0"},
      {"TextLayout CHAR (15) DEFAULT 'Normal'", "TextLayout type=1 size=15 default=Normal:1"},
      {"[Picture_Col] SIGNEDINT32 DEFAULT 5 MINVALUE 0 MAXVALUE 15",
       "Picture_Col type=7 default=5:7 minvalue=0:8 maxvalue=15:8"},
      {"[ShowTN] LOGICAL DEFAULT True", "ShowTN type=23 default=True:21"},
      {"d FLOAT DEFAULT 1 + 2 NOMINVALUE NOMAXVALUE", "d type=21 default=3:13 minvalue=NULL:8 maxvalue=NULL:8"},
      {"d INTEGER DEFAULT NULL NOT NULL", "d type=7 required=1 default=NULL:7"},
      {"[Data] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0",
       "Data type=31 block=102400 alg=0 mode=0"},
      {"m MEMO BLOBCOMPRESSIONALGORITHM zlib BLOBCOMPRESSIONMODE 9", "m type=33 alg=1 mode=9"},
      {"g GRAPHIC BLOBCOMPRESSIONALGORITHM SNAPPY", "g type=32 alg=0"},
      {"k INTEGER PRIMARY KEY ASC CASE UNIQUE", "k type=7 pk unique"},
      {"k INTEGER PRIMARY NOT NULL", "k type=7 required=1 pk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    // Each column becomes the single column of a table, so the CREATE TABLE parser is what reads
    // it and one object serves one case.
    TParsed<TZYRDDLCreateTable> p(std::string("CREATE TABLE t (") + c.Column + ")");
    // Must stop the test when it fails, because the next line reads item 0.
    ASSERT_EQ(p.Command->GetColumns().GetCount(), 1);
    EXPECT_EQ(Describe(p.Command->GetColumns().GetItem(0)), c.Expected);
  }
}

TEST(DDLParse, KeysAndForeignKeysOfATable) {
  // The foreign keys name columns a, b and c, which the table does not define, and [NodeType]
  // differs in case from [Nodetype]. The parser accepts both, as it does not compare these names
  // with the columns.
  TParsed<TZYRDDLCreateTable> p(
      "CREATE TABLE MEMORY [NodeData] (\n"
      "  [NodeID] AUTOINC (AUTOINC INITIALVALUE 0),\n"
      "  [Nodetype] CHAR (25) UNIQUE,\n"
      "  PRIMARY KEY [IDXNode] ([NodeID]),\n"
      "  FOREIGN KEY [FK_Type] ([NodeType]) REFERENCES [nodetypes] ON DELETE CASCADE ON UPDATE CASCADE,\n"
      "  FOREIGN KEY (a, [b]) REFERENCES other MATCH PARTIAL ON UPDATE SET NULL ON DELETE NO ACTION,\n"
      "  FOREIGN KEY k3 (c) REFERENCES other MATCH FULL ON DELETE SET DEFAULT)");
  const TZYRDDLCreateTable& t = *p.Command;
  EXPECT_EQ(t.GetTableName(), "NodeData");
  EXPECT_TRUE(t.GetMemory());
  EXPECT_EQ(t.GetColumns().GetCount(), 2);
  EXPECT_EQ(t.GetPrimaryKeyName(), "IDXNode");
  // The size is asserted before element 0 is read. The key comes from the table clause with its
  // own name, not from a mark on the column.
  ASSERT_EQ(t.GetPrimaryKeyFields().size(), 1u);
  EXPECT_EQ(t.GetPrimaryKeyFields()[0].FieldName, "NodeID");
  // UNIQUE written on a column is collected by column name in a list of its own, apart from the
  // primary key.
  EXPECT_EQ(t.GetUniqueColumns(), std::vector<std::string>{"Nodetype"});
  ASSERT_NE(t.GetForeignKeyDefs(), nullptr);
  struct Key {
    const char* Name;
    // Several columns are joined by a semicolon without brackets or blanks, so (a, [b]) is kept as
    // a;b.
    const char* Fields;
    const char* Table;
    // For the match, 0 means no MATCH clause, 1 FULL and 2 PARTIAL. For the actions, 0 means no
    // clause, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT and 4 NO ACTION, so a written NO ACTION differs
    // from an omitted one. The second key writes ON UPDATE before ON DELETE and still gets 4 for
    // delete and 2 for update.
    int Match, Delete, Update;
  } keys[] = {{"FK_Type", "NodeType", "nodetypes", 0, 1, 1}, {"", "a;b", "other", 2, 4, 2}, {"k3", "c", "other", 1, 3, 0}};
  // The loop below reads three items by index, so a different count has to end the test here.
  ASSERT_EQ(t.GetForeignKeyDefs()->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const TZYRForeignKeyDef& k = *t.GetForeignKeyDefs()->GetItem(i);
    EXPECT_EQ(k.Name, keys[i].Name);
    EXPECT_EQ(k.FieldNames, keys[i].Fields);
    EXPECT_EQ(k.ReferencedTable, keys[i].Table);
    EXPECT_EQ(k.MatchType, keys[i].Match);
    EXPECT_EQ(k.DeleteAction, keys[i].Delete);
    EXPECT_EQ(k.UpdateAction, keys[i].Update);
  }
}

TEST(DDLParse, ColumnKeysCollectInWritingOrder) {
  // Two columns carry the mark, and together they form one key of two fields instead of the second
  // being refused. PRIMARY alone counts like PRIMARY KEY.
  TParsed<TZYRDDLCreateTable> p("CREATE TABLE t (x INTEGER PRIMARY KEY, y CHAR(4) UNIQUE, z INTEGER PRIMARY)");
  ASSERT_EQ(p.Command->GetPrimaryKeyFields().size(), 2u);
  EXPECT_EQ(p.Command->GetPrimaryKeyFields()[0].FieldName, "x");
  EXPECT_EQ(p.Command->GetPrimaryKeyFields()[1].FieldName, "z");
  // Marks on columns give the key no name; a name comes from the table clause, as IDXNode does in
  // the test above.
  EXPECT_EQ(p.Command->GetPrimaryKeyName(), "");
  EXPECT_EQ(p.Command->GetUniqueColumns(), std::vector<std::string>{"y"});
}

TEST(DDLParse, AlterTableActions) {
  struct Case {
    const char* Sql;
    uint8_t Action;
    // An added ! stands for CASCADE on a dropped constraint. RESTRICT reads the same as no word at
    // all.
    const char* Names;  // dropped, or old>new pairs, or new table, or constraint
  } cases[] = {
      {"ALTER TABLE t ADD (c INTEGER, d CHAR(2) UNIQUE)", aaAddColumns, "c,d"},
      {"ALTER TABLE t ADD COLUMN (c INTEGER)", aaAddColumns, "c"},
      {"ALTER TABLE t ALTER COLUMN (c SIGNEDINT64 NOT NULL)", aaChangeColumns, "c"},
      {"ALTER TABLE t ALTER (c INTEGER)", aaChangeColumns, "c"},
      {"ALTER TABLE t MODIFY (c INTEGER DEFAULT 3)", aaChangeColumns, "c"},
      {"ALTER TABLE t DROP c, [d]", aaDropColumns, "c,d"},
      {"ALTER TABLE t DROP COLUMN (c, d)", aaDropColumns, "c,d"},
      {"ALTER TABLE t RENAME COLUMN a TO b", aaRenameColumns, "a>b"},
      {"ALTER TABLE t RENAME a TO b", aaRenameColumns, "a>b"},
      {"ALTER TABLE t RENAME TO u", aaRenameTable, "u"},
      {"RENAME TABLE t TO u", aaRenameTable, "u"},
      {"RENAME t TO u", aaRenameTable, "u"},
      {"ALTER TABLE t DROP CONSTRAINT [FK_1] CASCADE", aaDropConstraint, "FK_1!"},
      {"ALTER TABLE t DROP CONSTRAINT FK_1 RESTRICT", aaDropConstraint, "FK_1"},
      {"ALTER TABLE t DROP CONSTRAINT 'FK_1'", aaDropConstraint, "FK_1"},
      {"ALTER TABLE t ADD PRIMARY KEY pk (a, b)", aaAddPrimaryKey, "a,b"},
      {"ALTER TABLE t ADD FOREIGN KEY f (a) REFERENCES p ON DELETE CASCADE", aaAddForeignKeys, "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Both holders live outside the branches because a points into whichever one is filled; a
    // holder made inside a branch would be gone before the checks. The RENAME command can be read
    // through the ALTER TABLE pointer, so one set of checks serves both.
    std::unique_ptr<TParsed<TZYRDDLAlterTable>> alter;
    std::unique_ptr<TParsed<TZYRDDLRenameTable>> rename;
    const TZYRDDLAlterTable* a;
    if (std::string(c.Sql).rfind("RENAME", 0) == 0) {
      rename = std::make_unique<TParsed<TZYRDDLRenameTable>>(c.Sql);
      a = rename->Command.get();
    } else {
      alter = std::make_unique<TParsed<TZYRDDLAlterTable>>(c.Sql);
      a = alter->Command.get();
    }
    EXPECT_EQ(a->GetTableName(), "t");
    // Asserted, not just expected, since the action decides which lists the switch reads; the
    // foreign key branch, for one, takes item 0 of a list that other actions need not fill.
    ASSERT_EQ(a->GetAction(), c.Action);
    std::string names;
    // Puts a comma before each name but the first, so c and d give c,d.
    auto add = [&](const std::string& n) { names += (names.empty() ? "" : ",") + n; };
    switch (a->GetAction()) {
      case aaAddColumns:
      case aaChangeColumns:
        for (int i = 0; i < a->GetColumns().GetCount(); ++i) add(a->GetColumns().GetItem(i).Name);
        break;
      case aaDropColumns:
        for (const auto& n : a->GetDropColumns()) add(n);
        break;
      case aaRenameColumns:
        // Old and new names are two parallel lists, so the same index has to be read in both to
        // get a pair such as a>b.
        for (size_t i = 0; i < a->GetOldColumnNames().size(); ++i)
          add(a->GetOldColumnNames()[i] + ">" + a->GetNewColumnNames()[i]);
        break;
      case aaRenameTable: names = a->GetNewTableName(); break;
      case aaDropConstraint: names = a->GetConstraintName() + (a->GetConstraintCascade() ? "!" : ""); break;
      case aaAddPrimaryKey:
        // Only the fields of the key are compared here; its name, pk, is not.
        for (const auto& f : a->GetPrimaryKeyFields()) add(f.FieldName);
        break;
      case aaAddForeignKeys: names = a->GetForeignKeyDefs()->GetItem(0)->Name; break;
    }
    EXPECT_EQ(names, c.Names);
  }
}

TEST(DDLParse, IndexStatements) {
  // The index name, the table name and the fields are written with and without brackets, and
  // contradictory words follow one another on purpose, to show which of them counts.
  TParsed<TZYRDDLCreateIndex> create(
      "CREATE UNIQUE INDEX IF NOT EXISTS [ix] ON MEMORY t (a DESC NOCASE, [b] DESC ASC, PASSWORD 'x', c NOCASE CASE)");
  const TZYRDDLCreateIndex& c = *create.Command;
  EXPECT_TRUE(c.GetUnique());
  EXPECT_TRUE(c.GetIfNotExists());
  EXPECT_TRUE(c.GetMemory());
  EXPECT_EQ(c.GetIndexName(), "ix");
  EXPECT_EQ(c.GetTableName(), "t");
  // Four entries stand in the parentheses, but PASSWORD 'x' is no field, so three remain.
  ASSERT_EQ(c.GetFields().size(), 3u);
  std::string fields;
  for (const auto& f : c.GetFields())
    fields += f.FieldName + (f.Descending ? "-" : "+") + (f.CaseInsensitive ? "i " : "c ");
  // The minus is descending and the i is case-insensitive. a DESC NOCASE gives a-i; b DESC ASC
  // gives b+c and c NOCASE CASE gives c+c, so the later word wins.
  EXPECT_EQ(fields, "a-i b+c c+c ");

  // Without the optional words the three flags must be off, which shows that the values above come
  // from the text and are not preset.
  TParsed<TZYRDDLCreateIndex> plain("CREATE INDEX i ON t (a)");
  EXPECT_FALSE(plain.Command->GetUnique());
  EXPECT_FALSE(plain.Command->GetIfNotExists());
  EXPECT_FALSE(plain.Command->GetMemory());

  // The name before the dot is the table and the one after it is the index, the reverse of the
  // order in CREATE INDEX.
  TParsed<TZYRDDLDropIndex> drop("DROP INDEX IF EXISTS MEMORY t.[i] PASSWORD 'p'");
  EXPECT_TRUE(drop.Command->GetIfExists());
  EXPECT_TRUE(drop.Command->GetMemory());
  EXPECT_EQ(drop.Command->GetTableName(), "t");
  EXPECT_EQ(drop.Command->GetIndexName(), "i");

  TParsed<TZYRDDLDropTable> dropTable("DROP TABLE [t] CASCADE");
  EXPECT_TRUE(dropTable.Command->GetCascade());
  EXPECT_EQ(dropTable.Command->GetTableName(), "t");
}

// Each refusal, with the codes of the statement that raises it.
TEST(DDLParse, MalformedStatementsAreRefusedWithTheirCodes) {
  struct Case {
    // Numbers are tried just past their range: 9223372036854775808 is one above the largest 64-bit
    // signed integer and -9223372036854775809 one below the smallest, and both give 30291. A
    // fraction such as 1.5 gives 30292 instead. For a CHAR size, too large a number and a quoted
    // text share 30235.
    const char* Sql;
    // A text that ends too early often has a code of its own: DROP INDEX t gives 30279, but DROP
    // INDEX t i gives 30280. Some codes are shared between statements, such as 30246 for a word
    // left over after a complete statement and 30229 for an unexpected word in a list.
    int32_t Code;
  } cases[] = {
      // CREATE TABLE and its columns
      {"CREATE TABLE", 30249},
      {"CREATE TABLE (x INTEGER)", 30230},
      {"CREATE TABLE t x", 30226},
      {"CREATE TABLE t (1 INTEGER)", 30227},
      {"CREATE TABLE t (x 'INTEGER')", 30228},
      {"CREATE TABLE t (x FOO)", 30232},
      {"CREATE TABLE t (x CHAR)", 30233},
      {"CREATE TABLE t (x CHAR ('a'))", 30235},
      {"CREATE TABLE t (x CHAR (99999999999))", 30235},
      {"CREATE TABLE t (x CHAR (2 3))", 30236},
      {"CREATE TABLE t ([x] INTEGER NOT FOO)", 30237},
      {"CREATE TABLE t ([x] INTEGER NOT DEFAULT)", 2011},
      {"CREATE TABLE t (x INTEGER DEFAULT 1 DEFAULT 2)", 30299},
      {"CREATE TABLE t (x INTEGER DEFAULT 'abc')", 30051},
      {"CREATE TABLE t (x INTEGER) y", 30246},
      {"CREATE TABLE t (x INTEGER y)", 30229},
      {"CREATE TABLE t (x INTEGER MAXVALUE 'a')", 30292},
      {"CREATE TABLE t (x AUTOINC (FLOAT))", 30295},
      {"CREATE TABLE t (x AUTOINC (FOO))", 30294},
      {"CREATE TABLE t (x AUTOINCINTEGER (SMALLINT))", 30294},
      {"CREATE TABLE t (x AUTOINC (INCREMENT 1.5))", 30292},
      {"CREATE TABLE t (x AUTOINC (INCREMENT 9223372036854775808))", 30291},
      {"CREATE TABLE t (x AUTOINC (INCREMENT -9223372036854775809))", 30291},
      {"CREATE TABLE t (x BLOB BLOBCOMPRESSIONMODE 256)", 30291},
      // clauses this dialect lacks, once dropped without a word
      {"CREATE TABLE t (x INTEGER REFERENCES p)", 30229},
      {"CREATE TABLE t (x INTEGER CHECK (x > 0))", 30229},
      {"CREATE TABLE t (x INTEGER PRIMARY KEY DESC)", 30229},
      {"CREATE TABLE t (x CHAR(2) PRIMARY NOCASE)", 30229},
      {"CREATE TABLE t (x INTEGER, PRIMARY KEY (x DESC))", 30245},
      {"CREATE TABLE t (x CHAR(2), PRIMARY KEY (x ASC NOCASE))", 30245},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p (x))", 30229},
      // table primary keys
      {"CREATE TABLE t (x INTEGER, PRIMARY KEY pk x)", 30327},
      {"CREATE TABLE t (x INTEGER, PRIMARY KEY ('x'))", 30244},
      {"CREATE TABLE t (x INTEGER, PRIMARY KEY (x y))", 30245},
      // foreign keys
      {"CREATE TABLE t (x INTEGER, FOREIGN x (x) REFERENCES p)", 11467},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY f x REFERENCES p)", 11468},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (KEY) REFERENCES p)", 11469},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x y) REFERENCES p)", 11470},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) p)", 11477},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES 'p')", 11478},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p MATCH SIMPLE)", 11471},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON INSERT CASCADE)", 11472},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON DELETE CASCADE ON DELETE CASCADE)", 11473},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON DELETE SET FOO)", 11474},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON DELETE NO WAY)", 11475},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON DELETE RESTRICT)", 11476},
      // DROP TABLE
      {"DROP TABLE", 30251},
      {"DROP TABLE t RESTRICT x", 30246},
      // ALTER TABLE and RENAME
      {"ALTER TABLE", 30261},
      {"ALTER TABLE t", 30161},
      {"ALTER TABLE t SELECT", 30252},
      {"ALTER TABLE t FOO", 30253},
      {"ALTER TABLE t ADD c INTEGER", 30226},
      {"ALTER TABLE t ADD (c INTEGER PRIMARY KEY)", 30229},
      {"ALTER TABLE t ADD (c INTEGER, PRIMARY KEY (c))", 30227},
      {"ALTER TABLE t ADD (c INTEGER, FOREIGN KEY (c) REFERENCES p)", 30227},
      {"ALTER TABLE t ALTER (c INTEGER UNIQUE)", 30229},
      {"ALTER TABLE t DROP (c d)", 30229},
      {"ALTER TABLE t DROP CONSTRAINT (c)", 11495},
      {"ALTER TABLE t DROP CONSTRAINT c FOO", 11496},
      {"ALTER TABLE t RENAME a b", 30352},
      {"ALTER TABLE t RENAME TO u v", 30246},
      {"ALTER TABLE t DROP c x", 30246},
      {"RENAME a b", 30355},
      {"RENAME TABLE a TO", 30354},
      {"RENAME a TO b c", 30246},
      // CREATE INDEX
      {"CREATE UNIQUE x", 30267},
      {"CREATE UNIQUE TABLE i", 30268},
      {"CREATE INDEX IF x", 11236},
      {"CREATE INDEX IF EXISTS i ON t (a)", 11237},
      {"CREATE INDEX IF NOT x", 11238},
      {"CREATE INDEX IF NOT NULL i ON t (a)", 11239},
      {"CREATE INDEX (a)", 30269},
      {"CREATE INDEX i t (a)", 30270},
      {"CREATE INDEX i FROM t (a)", 30271},
      {"CREATE INDEX i ON (a)", 30272},
      {"CREATE INDEX i ON MEMORY (a)", 11301},
      {"CREATE INDEX i ON t a", 30273},
      {"CREATE INDEX i ON t (1)", 30274},
      {"CREATE INDEX i ON t (PASSWORD x)", 30275},
      {"CREATE INDEX i ON t (PASSWORD 'x' a)", 30276},
      {"CREATE INDEX i ON t (a FOO)", 30276},
      {"CREATE INDEX i ON t", 30161},
      {"CREATE INDEX i ON t (a) x", 30246},
      // DROP INDEX
      {"DROP INDEX", 30278},
      {"DROP INDEX IF x", 11241},
      {"DROP INDEX IF NOT", 11242},
      {"DROP INDEX IF EXISTS", 11243},
      {"DROP INDEX MEMORY (t)", 11302},
      {"DROP INDEX t", 30279},
      {"DROP INDEX t i", 30280},
      {"DROP INDEX t.", 30281},
      {"DROP INDEX t.i PASSWORD x", 30282},
      {"DROP INDEX t.i x", 30246},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The parsed object is dropped at once, as only the error thrown from its constructor matters
    // here.
    EXPECT_EQ(test::NativeErrorOf([&] { ParseAny(c.Sql); }), c.Code);
  }
}

TEST(DDLParse, MessagesNameTheTokenAndItsPlace) {
  struct Case {
    const char* Sql;
    const char* Message;
  } cases[] = {
      {"CREATE TABLE t (x INTEGER\n  REFERENCES p)",
       "')' or ',' symbol expected, but 'REFERENCES' found at line 2, column 3"},
      {"CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES p ON DELETE SET x)",
       "Token 'NULL or DEFAULT' expected, but 'x' found at line 1, column 71"},
      {"DROP INDEX t i", "Token '.' expected, but 'i' found at line 1, column 14"},
      {"CREATE TABLE t (x AUTOINC (FLOAT))", "Unsupported Autoinc DataType (FLOAT) found at line 1, column 28"},
      {"CREATE TABLE t (x INTEGER DEFAULT 1 DEFAULT 2)", "default value for column 'x' declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    try {
      ParseAny(c.Sql);
      // Reached only if the parse succeeds. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EZYRException& e) {
      // Looks for the expected words anywhere in the text, so more text around them does not
      // matter; the full message is printed when they are missing.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kv::engine::sql
