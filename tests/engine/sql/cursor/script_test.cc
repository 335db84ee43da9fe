// The SQL script a local cursor writes for its table: definitions, indexes
// and rows, with names, strings and bytes that could otherwise change what
// the script does written so that they cannot.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"

namespace kv::engine::sql::cursortest {
namespace {

// Builds one small database and holds the text from GenerateSQLScript against it in two ways. The
// first test compares each combination of options with literal expected text. The second runs the
// script on an empty database and asks that database for its own script, which must match. Both
// start from TScriptDb, whose table name holds a bracket and a semicolon, so every statement that
// names the table has to quote it.
const char* const kTable = "odd]name;x";

// PEOPLE, and a child table whose names need brackets, with every kind of
// column, constraint and index the script writes, holding two rows.
struct TScriptDb : TDb {
  // PEOPLE is created first because the foreign key below refers to it. The list order fixes the
  // field numbers used further down: NAME is 1, PARENT 2, NOTES 6. Changing a definition or a
  // value here also changes the literal text in the first test.
  TScriptDb() : TDb(wDisk) {
    Create(TPeople());
    TZYRFieldDefs fields;
    kv::engine::testing::AddFieldList(fields, {{"ID", aftAutoInc, 0},
                                               {"NAME", aftVarchar, 10},
                                               {"PARENT", aftInteger, 0},
                                               {"WHEN", aftDateTime, 0},
                                               {"RAW", aftBytes, 3},
                                               {"AMOUNT", aftDouble, 0},
                                               {"NOTES", aftBLOB, 0}});
    fields.GetItem(0)->SetMaximumValue(1000);
    fields.GetItem(1)->GetDefaultValue().SetAsString("it's");
    fields.GetItem(6)->SetBLOBCompressionAlgorithm(1);
    fields.GetItem(6)->SetBLOBCompressionMode(6);
    fields.GetItem(6)->SetBLOBBlockSize(4096);
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK]1", "ID");
    TZYRIndexDef* ix = indexes.AddIndexDef();
    ix->SetName("IX_NAME");
    ix->SetUnique(true);
    ix->SetColumnCount(2);
    ix->GetColumn(0).SetFieldName("NAME");
    ix->GetColumn(0).SetDescending(true);
    ix->GetColumn(0).SetCaseInsensitive(true);
    ix->GetColumn(1).SetFieldName("ID");
    // This and the check below have no clause of their own in the script: they appear on the
    // column's line, as NOT NULL for NAME and as MINVALUE 0 MAXVALUE 99.5 for AMOUNT.
    constraints.AddNotNull()->SetField("NAME");
    TZYRConstraintDefCheck* range = constraints.AddCheck();
    range->SetField("AMOUNT");
    range->GetMinValue().SetAsDouble(0);
    range->GetMaxValue().SetAsDouble(99.5);
    TZYRConstraintDefForeignKey* fk = constraints.AddForeignKey();
    fk->SetName("FK'1");
    fk->SetReference(1, "PEOPLE", 0);
    fk->GetColumns().Add("PARENT");
    fk->SetOnDelete(fkaCascade);
    Cursor(kTable)->CreateTable(fields, indexes, constraints);

    auto people = Open();
    Insert(*people, 1, "p", 1);
    auto c = Open(kTable);
    // ID is not set in either row; the autoinc column supplies the 1 and 2 that the expected rows
    // show.
    c->InitRecord(c->GetRecordBuffer().Data(), true);
    SetText(*c, 1, "a'b;c");
    SetInt(*c, 2, 1);
    TZYRVariant v;
    TDateTime date = 0, time = 0;
    TryEncodeDate(2024, 3, 5, date);
    TryEncodeTime(7, 8, 9, 10, time);
    v.SetAsDateTime(date + time);
    c->CursorSetFieldValue(v, 3, nullptr, true);
    // A quote, a zero and a byte above 127, expected back as the hex text 2700FF. The length is
    // passed separately because the zero would end a C string.
    const uint8_t raw[3] = {0x27, 0x00, 0xFF};
    TZYRVariant bytes, amount;
    bytes.SetBuffer(raw, 3, true, bftBytes);
    c->CursorSetFieldValue(bytes, 4, nullptr, true);
    amount.SetAsDouble(1.5);
    c->CursorSetFieldValue(amount, 5, nullptr, true);
    // The BLOB is written and closed between InitRecord and Post, so that it belongs to the record
    // being posted. Its five bytes come out in base 64 as aGVsbG8=.
    engine::TZYRLocalBLOBStream* s = c->OpenBLOB(true, 6, engine::TZYRLocalBLOBStream::bmWrite);
    s->Write("hello", 5);
    c->CloseBLOB(6);
    c->Post(true);
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
    c->InitRecord(c->GetRecordBuffer().Data(), true);
    // Only NAME gets a value, so the second row shows how the script writes NULL for PARENT
    // through NOTES.
    SetText(*c, 1, "x");
    c->Post(true);
    EXPECT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
  }
};

TEST(CursorScript, DefinitionsIndexesAndRowsWithNamesAndValuesThatCannotEscape) {
  TScriptDb db;
  auto c = db.Open(kTable);
  // A closing bracket inside a bracketed name is doubled, so odd]name;x becomes [odd]]name;x] and
  // PK]1 becomes [PK]]1]. Without the brackets option, only names that need them get them, here
  // WHEN among the columns.
  const std::string table =
      "CREATE TABLE [odd]]name;x] (\r\n"
      "\tID  AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE MAXVALUE 1000 NOCYCLED),\r\n"
      "\tNAME STRING (10) DEFAULT 'it''s' NOT NULL,\r\n"
      "\tPARENT SIGNEDINT32,\r\n"
      "\t[WHEN] DATETIME,\r\n"
      "\tRAW BYTES (3),\r\n"
      "\tAMOUNT FLOAT MINVALUE 0 MAXVALUE 99.5,\r\n"
      "\tNOTES BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
      "\tPRIMARY KEY [PK]]1] (ID),\r\n"
      "\tFOREIGN KEY [FK'1] (PARENT) REFERENCES PEOPLE ON DELETE CASCADE \r\n"
      ");\r\n";
  const std::string index =
      "CREATE UNIQUE INDEX IX_NAME ON [odd]]name;x] (\r\n"
      "\tNAME DESC NOCASE,\r\n"
      "\tID\r\n"
      ");\r\n";
  const std::string rowsWithBLOBs =
      "INSERT INTO [odd]]name;x] VALUES (\r\n"
      "\t1,\r\n\t'a''b;c',\r\n\t1,\r\n\tTODATE('3/5/2024 7:8:9:10','M/D/YYYY H24:N:S:Z'),\r\n"
      "\tTOBLOB('2700FF',HEX),\r\n\t1.5,\r\n\tTOBLOB ('aGVsbG8=',MIME64)\r\n);\r\n"
      "INSERT INTO [odd]]name;x] VALUES (\r\n"
      "\t2,\r\n\t'x',\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL\r\n);\r\n";
  // With NOTES left out, the values no longer cover the whole table, so each INSERT lists its
  // columns; the form with BLOBs relies on table order instead.
  const std::string rowsWithoutBLOBs =
      "INSERT INTO [odd]]name;x] (ID, NAME, PARENT, [WHEN], RAW, AMOUNT) VALUES (\r\n"
      "\t1,\r\n\t'a''b;c',\r\n\t1,\r\n\tTODATE('3/5/2024 7:8:9:10','M/D/YYYY H24:N:S:Z'),\r\n"
      "\tTOBLOB('2700FF',HEX),\r\n\t1.5\r\n);\r\n"
      "INSERT INTO [odd]]name;x] (ID, NAME, PARENT, [WHEN], RAW, AMOUNT) VALUES (\r\n"
      "\t2,\r\n\t'x',\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL\r\n);\r\n";
  // Derives the all-brackets text from the plain one. WHEN and the table name are not in the list
  // because they already have brackets.
  auto bracketed = [](std::string S) {
    for (const char* name : {"ID", "NAME", "PARENT", "RAW", "AMOUNT", "NOTES", "PEOPLE", "IX_NAME"}) {
      // The step passes the name and its two new brackets: ID found at 10 becomes [ID] in 10 to
      // 13, and the search resumes at 14.
      for (size_t at = 0; (at = S.find(name, at)) != std::string::npos; at += std::strlen(name) + 2) {
        const char before = at ? S[at - 1] : ' ', after = S[at + std::strlen(name)];
        // Whole words only: the NAME inside IX_NAME follows an underscore and is skipped. The cast
        // is needed because isalnum is undefined for negative char values.
        if (std::isalnum((unsigned char)before) || before == '_' || before == '[' || std::isalnum((unsigned char)after) ||
            after == '_')
          continue;
        // The closing bracket goes in first, while the position of the name is still valid.
        S.insert(at + std::strlen(name), "]");
        S.insert(at, "[");
      }
    }
    return S;
  };

  struct Case {
    const char* Name;
    // Same order as the parameters of GenerateSQLScript; the rows below are filled by position.
    bool Create, Drop, Indexes, DropIndexes, Data, BLOBData, Brackets;
    std::string Expected;
  };
  const Case cases[] = {
      {"nothing asked", false, false, false, false, false, false, false, ""},
      {"table", true, false, false, false, false, false, false, table},
      {"dropped first", true, true, false, false, false, false, false, "DROP TABLE [odd]]name;x] CASCADE;\r\n" + table},
      {"indexes dropped first", false, false, true, true, false, false, false,
       "DROP INDEX IF EXISTS [odd]]name;x].IX_NAME;\r\n" + index},
      {"rows", false, false, false, false, true, true, false, rowsWithBLOBs},
      {"rows without BLOBs", false, false, false, false, true, false, false, rowsWithoutBLOBs},
      {"all in brackets", true, false, true, false, true, true, true, bracketed(table + index + rowsWithBLOBs)},
  };
  for (const Case& k : cases) {
    // Old text in the output must be replaced, not appended to, even when nothing is asked for.
    std::string script = "left over";
    c->SetToBegin();
    c->GenerateSQLScript(k.Create, k.Drop, k.Indexes, k.DropIndexes, k.Data, k.BLOBData, k.Brackets, script);
    EXPECT_EQ(script, k.Expected) << k.Name;
  }
  EXPECT_TRUE(c->GetBeforeFirst()) << "the cursor is back where it stood";
  EXPECT_TRUE(c->GetBLOBStreams().empty());
}

// The script of every table of a database, run as one query on a new
// database, makes the same tables, indexes and rows: the new database's
// own script is the same text.
TEST(CursorScript, AScriptRunOnANewDatabaseMakesTheSameTablesAndRows) {
  TScriptDb db;
  TZYRFieldDefs fields;
  kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0},
                                             {"FLAG", aftBoolean, 0},
                                             {"BIG", aftLargeInt, 0},
                                             {"DAY", aftDate, 0},
                                             {"PRICE", aftCurrency, 0},
                                             {"LABEL", aftChar, 6},
                                             {"MEMO", aftMemo, 0},
                                             {"PIC", aftGraphic, 0}});
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_KINDS", "ID");
  db.Cursor("KINDS")->CreateTable(fields, indexes, constraints);
  {
    auto c = db.Open("KINDS");
    struct Row {
      int32_t Id;
      bool Values;
      std::string Memo, Pic;
    };
    // The memo holds a quote, line breaks and a whole statement, which must stay data when the
    // script runs. The picture needs its explicit length of 4 because it starts with a zero byte.
    const Row rows[] = {{1, true, "it's a memo;\r\nDROP TABLE PEOPLE; -- ]", std::string("\0\x01\xFF'", 4)},
                        {2, false, "", ""},
                        {3, true, std::string(3000, 'm'), std::string(5000, '\x7F')}};
    for (const Row& r : rows) {
      c->InitRecord(c->GetRecordBuffer().Data(), true);
      SetInt(*c, 0, r.Id);
      if (r.Values) {
        TZYRVariant flag, big, day, price;
        flag.SetAsBoolean(r.Id == 1);
        c->CursorSetFieldValue(flag, 1, nullptr, true);
        // Beyond 32 bits: row 1 holds -1099511627777.
        big.SetAsLargeInt(-(int64_t(1) << 40) - r.Id);
        c->CursorSetFieldValue(big, 2, nullptr, true);
        TDateTime date = 0;
        TryEncodeDate(1999, 12, 31, date);
        day.SetAsDate(date);
        c->CursorSetFieldValue(day, 3, nullptr, true);
        price.SetAsCurrency(12.3456);
        c->CursorSetFieldValue(price, 4, nullptr, true);
        SetText(*c, 5, "a'b");
        for (const auto& [no, bytes] : {std::pair{6, r.Memo}, std::pair{7, r.Pic}}) {
          engine::TZYRLocalBLOBStream* s = c->OpenBLOB(true, no, engine::TZYRLocalBLOBStream::bmWrite);
          s->Write(bytes.data(), int64_t(bytes.size()));
          c->CloseBLOB(no);
        }
      }
      c->Post(true);
      ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
    }
  }
  // The referred table before the one that refers to it.
  auto scriptOf = [](TDb& Db) {
    std::string all;
    for (const std::string table : {"PEOPLE", "KINDS", kTable}) {
      auto c = Db.Open(table);
      std::string script;
      // No drops are asked for, as the script is meant for a database with no tables yet.
      c->GenerateSQLScript(true, false, true, false, true, true, false, script);
      all += script;
    }
    return all;
  };
  const std::string script = scriptOf(db);
  // Guards the final comparison, which two empty scripts would also pass.
  ASSERT_NE(script.find("KINDS"), std::string::npos);

  kv::test::TempDir dir;
  const std::string file = dir.File("copy.adb");
  auto engine = sqltest::MakeEngine();
  sqltest::NewDatabaseFile(*engine, file);
  {
    // The inner block destroys the query and then the database before the file is opened again
    // below.
    TZYRDatabase copy(*engine);
    sqltest::SetUp(copy, file, "copy");
    TZYRQuery run(*engine);
    run.SetDatabaseName("copy");
    run.SetSQLText(script);
    run.ExecSQL();
  }
  // A plain TDb, because TScriptDb would create the tables itself.
  TDb again(wDisk, file, true);
  EXPECT_EQ(scriptOf(again), script);
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
