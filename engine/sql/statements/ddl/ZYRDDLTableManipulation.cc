/*
 * Supplies the shared parsing and definition building for statements that create, alter, drop or
 * rename a table. The parsers read through one current token, FToken, and gather columns, primary
 * key fields, unique columns and foreign keys in members. Later, CopyFieldDef and the index
 * helpers carry these into a table component. Each parser has a fixed stopping point:
 * ParseColumnDefs stops on its closing ')', the integer readers stop on the number, and the key
 * parsers read one token past their clause. Callers depend on this when they decide whether to
 * read on.
 */
#include "engine/sql/statements/ddl/ZYRDDLTableManipulation.h"

#include <charconv>
#include <limits>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariantConvertText.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/expressions/parser/ZYRSQLTypeNames.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/ddl/DDLTableComponent.h"
#include "engine/sql/statements/ddl/DDLTokens.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

using namespace ddl;

namespace {

constexpr std::string_view ListEndExpected = ListEndExpectedMessage;
constexpr std::string_view FieldNameExpected = FieldNameExpectedMessage;
constexpr std::string_view TableNameExpected = TableNameExpectedMessage;
constexpr const char* IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";

// Types whose columns are declared with a size.
bool NeedsSize(int Type) {
  // The first test is a range, so it depends on the sized text types standing together between
  // aftChar and aftWideVarchar in the enumeration.
  return (Type >= aftChar && Type <= aftWideVarchar) || Type == aftBytes || Type == aftVarBytes;
}

// The AUTOINC type as wide as an integer type; an AUTOINC type stays as it
// is; 0 for any other type.
uint8_t AutoIncTypeOf(int Type) {
  // ParseAutoIncOptions compares the result with aftUnknown, so the 0 returned for an unsuitable
  // type must stay equal to that constant.
  switch (Type) {
    case aftShortInt: return aftAutoIncShortInt;
    case aftSmallInt: return aftAutoIncSmallInt;
    case aftInteger: return aftAutoInc;
    case aftLargeInt: return aftAutoIncLargeInt;
    case aftByte: return aftAutoIncByte;
    case aftWord: return aftAutoIncWord;
    case aftCardinal: return aftAutoIncCardinal;
    default: return IsAutoIncAdvancedType(Type) ? static_cast<uint8_t>(Type) : 0;
  }
}

// Prefix and a random number that no index of the table is named yet.
std::string UnusedIndexName(TZYRTable& Table, const std::string& Prefix) {
  std::string name;
  // Draws again while the name is taken. Indexes defined earlier in the same statement count too,
  // since AddIndexDef puts them in the searched list.
  do {
    name = MakeUniqueName(Prefix);
  } while (Table.GetIndexDefs().IndexOf(name) >= 0);
  return name;
}

void AddIndexDef(TZYRTable& Table, const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  // Both lists get the same entry: the table's own index definitions, which UnusedIndexName
  // searches, and the restructure definitions that ALTER TABLE works from.
  Table.GetIndexDefs().Add(Name, Fields, Options);
  Table.GetDefs().RestructureIndexDefs.Add(Name, Fields, Options);
}

std::unique_ptr<TZYRVariant> LargeIntValue(int64_t V) {
  auto v = std::make_unique<TZYRVariant>(bftSignedInt64);
  v->SetAsLargeInt(V);
  return v;
}

}  // namespace

// The derived parsers that call this do so last, once FToken has moved past their own clauses.
void TZYRDDLTableManipulation::Parse() { CheckNoCurrentToken(TrailingTokenCode); }

// Asks for no particular kind of token. Used where the statement has to go on, while ReadNextToken
// serves where it may end.
void TZYRDDLTableManipulation::NextToken() { ExpectNextToken({}, 0, ""); }

void TZYRDDLTableManipulation::RequireToken() {
  if (FToken.Kind == tktNone) RaiseEnd(30161);
}

// Expects the name, or MEMORY before it, to be current already. Afterwards FToken is the token
// behind the name, or tktNone if the statement ended there.
void TZYRDDLTableManipulation::ParseTableName() {
  if (!UnquotedNameTokens.Contains(FToken.Kind)) RaiseAtToken(30230, TableNameExpected);
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 30231, TableNameExpected);
  }
  FTableName = FToken.Text;
  ReadNextToken();
}

// Starts on '(' and returns with ')' current, so the caller must read on. Clauses says which key
// clauses the statement can use: All for CREATE TABLE, UniqueOnly for added columns and None for
// changed ones.
void TZYRDDLTableManipulation::ParseColumnDefs(TColumnClauses Clauses) {
  if (FToken.Kind != tktLeftParenthesis) RaiseTokenExpected(30226, "(");
  for (;;) {
    ExpectNextToken(NameOrKeywordTokens, 30227, FieldNameExpected);
    // Unquoted PRIMARY and FOREIGN are taken as the start of a key clause, so a column cannot bear
    // either name bare.
    if (IsKeyword(FToken, kwPRIMARY) || IsKeyword(FToken, kwFOREIGN)) {
      // Only CREATE TABLE applies keys written in its list.
      if (Clauses != TColumnClauses::All) RaiseAtToken(30227, FieldNameExpected);
      if (FToken.Keyword == kwPRIMARY)
        ParsePrimaryKey();
      else
        ParseForeignKey();
    } else {
      TSQLFieldDef& column = FColumns.AddFieldDef();
      column.Name = FToken.Text;
      ExpectNextToken(UnquotedNameTokens, 30228, "Field type expected, but '%s' found at line %d, column %d");
      ParseFieldType(column);
      ParseColumnOptions(column, Clauses);
    }
    // Both branches leave the token after their entry current. A statement that ends early has
    // neither ')' nor ',' here and is refused.
    if (FToken.Kind == tktRightParenthesis) return;
    if (FToken.Kind != tktComma) RaiseAtToken(30229, ListEndExpected);
  }
}

// Reads options in any order until ',' or ')'. Each case must move FToken past its own words, or
// the loop would meet the same keyword again.
void TZYRDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& Column, TColumnClauses Clauses) {
  while (FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis) {
    // A word that is no option is refused rather than ignored: it is a
    // clause this dialect does not have (REFERENCES, CHECK, COLLATE ...).
    if (FToken.Kind != tktReservedWord) RaiseAtToken(30229, ListEndExpected);
    switch (FToken.Keyword) {
      case kwNOT:
        ExpectNextToken({tktReservedWord}, 30237, "Unexpected token '%s' found at line %d, column %d");
        if (FToken.Keyword != kwNULL)
          RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
        Column.Required = true;
        NextToken();
        break;
      case kwNULL:
        // Stored as an explicit false, not left unset: for ALTER TABLE that lifts an existing NOT
        // NULL, while an omitted clause keeps it.
        Column.Required = false;
        NextToken();
        break;
      case kwBLOBBLOCKSIZE: {
        const int64_t n = ParseInteger64();
        // Checked as 64 bits before narrowing: 3000000000 is refused here, where a bare cast would
        // give -1294967296.
        if (n < 0 || n > std::numeric_limits<int32_t>::max()) RaiseAtToken(30291, IntegerExpected);
        Column.BlobBlockSize = static_cast<int32_t>(n);
        NextToken();
        break;
      }
      case kwBLOBCOMPRESSIONMODE: {
        const int64_t n = ParseInteger64();
        // The mode is stored in one byte, so 256 must be refused or it would turn into 0.
        if (n < 0 || n > 255) RaiseAtToken(30291, IntegerExpected);
        Column.BlobCompressionMode = static_cast<uint8_t>(n);
        NextToken();
        break;
      }
      case kwBLOBCOMPRESSIONALGORITHM:
        NextToken();
        Column.BlobCompressionAlgorithm = CompressionAlgorithmFromName(FToken.Text);
        NextToken();
        break;
      case kwDEFAULT:
        // No NextToken follows, because ParseDefault already leaves FToken behind the value.
        ParseDefault(Column);
        break;
      case kwMINVALUE:
        Column.MinValue = ParseRangeLimit();
        NextToken();
        break;
      case kwMAXVALUE:
        Column.MaxValue = ParseRangeLimit();
        NextToken();
        break;
      case kwNOMINVALUE:
        // A typed variant with no value set, not an empty pointer. CopyFieldDef skips empty
        // pointers, so a changed column would otherwise keep its old minimum.
        Column.MinValue = std::make_unique<TZYRVariant>(bftSignedInt64);
        NextToken();
        break;
      case kwNOMAXVALUE:
        Column.MaxValue = std::make_unique<TZYRVariant>(bftSignedInt64);
        NextToken();
        break;
      case kwPRIMARY:
        if (Clauses != TColumnClauses::All) RaiseAtToken(30229, ListEndExpected);
        NextToken();
        if (IsKeyword(FToken, kwKEY)) NextToken();
        SkipKeyOrder(30229, ListEndExpected);
        Column.PrimaryKey = true;
        // Goes into the same list as PRIMARY KEY (...), so marking columns a and b this way gives
        // one key over both, in column order.
        FPrimaryKeyFields.push_back({Column.Name});
        break;
      case kwUNIQUE:
        if (Clauses == TColumnClauses::None) RaiseAtToken(30229, ListEndExpected);
        Column.Unique = true;
        // Only noted here; AddUniqueIndexes later makes a separate index for each noted column.
        FUniqueColumns.push_back(Column.Name);
        NextToken();
        break;
      default:
        RaiseAtToken(30229, ListEndExpected);
    }
  }
}

void TZYRDDLTableManipulation::ParseDefault(TSQLFieldDef& Column) {
  if (Column.DefaultValue)
    throw EZYRException::CreateFmt(30299, "default value for column '%s' declared twice", Column.Name);
  NextToken();
  // The type is known by now because ParseFieldType runs before the options. The default is
  // brought to this storage type once, at parse time.
  const int storage = Column.EngineType ? AdvancedTypeToBaseType(*Column.EngineType) : bftUnknown;
  if (IsKeyword(FToken, kwNULL)) {
    Column.DefaultValue = std::make_unique<TZYRVariant>(storage);
    NextToken();
    return;
  }
  // The expression reads from the same lexer but does not update FToken, which is why
  // ReadCurrentToken is needed at the end.
  std::unique_ptr<TZYRExpression> value = NewExpression();
  value->ParseValue(GetLexer());
  if (value->IsEmpty()) RaiseAtToken(TrailingTokenCode, UnexpectedTokenMessage);
  auto v = std::make_unique<TZYRVariant>();
  v->Assign(*value->GetValue(true), true);
  // A null result still gets the column's storage type, as with DEFAULT NULL. With storage
  // bftUnknown a value keeps the type the expression gave it.
  if (v->IsNull())
    v->Clear(storage);
  else if (storage != bftUnknown)
    v->ConvertTo(storage);
  Column.DefaultValue = std::move(v);
  ReadCurrentToken();
}

// Starts on the type name and ends on the token after the whole type, including any size or
// AUTOINC list.
void TZYRDDLTableManipulation::ParseFieldType(TSQLFieldDef& Column) {
  const uint8_t type = SQLTypeNameToAdvancedType(FToken.Text);
  if (type == aftUnknown) RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
  Column.EngineType = type;
  // Set to 0 rather than left unset, so changing a sized column to an unsized type also overwrites
  // the old size.
  Column.Size = 0;
  if (NeedsSize(type)) {
    ExpectNextToken({tktLeftParenthesis}, 30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    constexpr const char* decimalExpected = "Decimal constant expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktInt}, 30235, decimalExpected);
    int32_t size = 0;
    const char* end = FToken.Text.data() + FToken.Text.size();
    const auto [ptr, error] = std::from_chars(FToken.Text.data(), end, size);
    // The whole token must be digits that fit 32 bits: 3000000000 sets error and is refused.
    if (ptr != end || error != std::errc()) RaiseAtToken(30235, decimalExpected);
    Column.Size = size;
    ExpectNextToken({tktRightParenthesis}, 30236, ListEndExpected);
  }
  ReadNextToken();
  if (IsAutoIncAdvancedType(type) && FToken.Kind == tktLeftParenthesis) {
    ParseAutoIncOptions(Column);
    ReadNextToken();
  }
}

// Starts on '(' and returns on ')'. Commas are simply passed over, so options may stand with or
// without them. In the switch, continue goes to the next option and break falls through to the
// type name test.
void TZYRDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef& Column) {
  for (;;) {
    const TToken last = FToken;
    if (!ReadNextToken()) RaiseEnd(30290);
    if (FToken.Kind == tktRightParenthesis) return;
    if (FToken.Kind == tktComma) continue;
    switch (FToken.Kind == tktReservedWord ? int{FToken.Keyword} : int{kwNone}) {
      case kwINCREMENT: Column.Increment = ParseInteger64(); continue;
      case kwINITIALVALUE: Column.InitialValue = ParseInteger64(); continue;
      case kwMINVALUE: Column.MinAutoIncValue = ParseInteger64(); continue;
      case kwMAXVALUE: Column.MaxAutoIncValue = ParseInteger64(); continue;
      // Inside the AUTOINC list the two NO words mean real numbers, 0 here and 9223372036854775807
      // for the maximum, unlike the column options of the same name.
      case kwNOMINVALUE: Column.MinAutoIncValue = 0; continue;
      case kwNOMAXVALUE: Column.MaxAutoIncValue = std::numeric_limits<int64_t>::max(); continue;
      case kwCYCLED: Column.Cycled = true; continue;
      case kwNOCYCLED: Column.Cycled = false; continue;
      default: break;
    }
    // Plain AUTOINC takes its width from an integer type named in the list.
    const uint8_t named = (FToken.Kind == tktString || FToken.Kind == tktReservedWord) ? SQLTypeNameToAdvancedType(FToken.Text) : 0;
    // A type name counts only while the column is still aftAutoInc. Once a name has turned it into
    // aftAutoIncLargeInt, for instance, another type name is refused.
    if (named == aftUnknown || Column.EngineType != aftAutoInc) RaiseAtToken(30294, UnexpectedTokenMessage);
    const uint8_t type = AutoIncTypeOf(named);
    if (type == aftUnknown) RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
    Column.EngineType = type;
  }
}

// The minus sign arrives as a token of its own. On return the last token of the number is still
// current, so callers advance themselves.
int64_t TZYRDDLTableManipulation::ParseInteger64() {
  NextToken();
  const bool negative = FToken.Kind == tktString && FToken.Text == "-";
  if (negative) NextToken();
  return IntegerAtToken(negative);
}

int64_t TZYRDDLTableManipulation::IntegerAtToken(bool negative) {
  if (FToken.Kind != tktInt) RaiseAtToken(30292, IntegerExpected);
  uint64_t magnitude = 0;
  const char* end = FToken.Text.data() + FToken.Text.size();
  const auto [ptr, error] = std::from_chars(FToken.Text.data(), end, magnitude);
  // Characters left after a successful read mean the text is no integer, code 30292. A number too
  // large gets 30291 below instead.
  if (ptr != end && error == std::errc()) RaiseAtToken(30292, IntegerExpected);
  // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign and
  // refused without one.
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (negative ? 1 : 0);
  if (error != std::errc() || magnitude > limit) RaiseAtToken(30291, IntegerExpected);
  // Negates while unsigned, because the smallest value has no positive int64 counterpart. A
  // magnitude of 5 becomes 2^64 - 5, which the cast turns into -5.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::unique_ptr<TZYRVariant> TZYRDDLTableManipulation::ParseRangeLimit() {
  NextToken();
  const bool negative = FToken.Kind == tktString && FToken.Text == "-";
  if (negative) NextToken();
  // A limit may have a fraction: -2.5 arrives as '-' and a float token and is kept as bftFloat.
  // Whole numbers go through IntegerAtToken and stay exact 64-bit integers.
  if (FToken.Kind == tktFloat) {
    double v = 0;
    if (!TryTextToFloat(FToken.Text, v)) RaiseAtToken(30292, IntegerExpected);
    auto out = std::make_unique<TZYRVariant>(bftFloat);
    out->SetAsDouble(negative ? -v : v);
    return out;
  }
  return LargeIntValue(IntegerAtToken(negative));
}

// Key indexes are defined without order lists, so ASC and CASE are passed over as already true,
// while DESC and NOCASE are refused rather than dropped.
void TZYRDDLTableManipulation::SkipKeyOrder(int32_t Code, std::string_view Message) {
  while (IsKeyword(FToken, kwASC) || IsKeyword(FToken, kwDESC) || IsKeyword(FToken, kwCASE) ||
         IsKeyword(FToken, kwNOCASE)) {
    if (FToken.Keyword == kwDESC || FToken.Keyword == kwNOCASE) RaiseAtToken(Code, Message);
    NextToken();
  }
}

// Starts on PRIMARY and ends past ')'. KEY is optional.
void TZYRDDLTableManipulation::ParsePrimaryKey() {
  NextToken();
  if (IsKeyword(FToken, kwKEY)) NextToken();
  // Whatever stands before '(' is the key's name: PRIMARY KEY pk (a, b) stores pk, while PRIMARY
  // KEY (a, b) leaves the name empty and AddPrimaryKeyIndex generates one.
  if (FToken.Kind != tktLeftParenthesis) {
    FPrimaryKeyName = FToken.Text;
    NextToken();
  }
  if (FToken.Kind != tktLeftParenthesis)
    RaiseAtToken(30327, "'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    ExpectNextToken(UnquotedNameTokens, 30244, FieldNameExpected);
    FPrimaryKeyFields.push_back({FToken.Text});
    NextToken();
    SkipKeyOrder(30245, ListEndExpected);
    if (FToken.Kind == tktRightParenthesis) break;
    if (FToken.Kind != tktComma) RaiseAtToken(30245, ListEndExpected);
  }
  ReadNextToken();
}

// Starts on FOREIGN and ends on the token after the last clause. The definition is added to the
// list first and filled in place as the clause is read.
void TZYRDDLTableManipulation::ParseForeignKey() {
  NextToken();
  if (!IsKeyword(FToken, kwKEY)) RaiseTokenExpected(11467, KeywordToString(kwKEY));
  if (!FForeignKeyDefs) FForeignKeyDefs = std::make_unique<TZYRForeignKeyDefs>();
  TZYRForeignKeyDef& key = FForeignKeyDefs->AddForeignKeyDef();
  NextToken();
  if (FToken.Kind != tktLeftParenthesis) {
    key.Name = FToken.Text;
    NextToken();
  }
  if (FToken.Kind != tktLeftParenthesis)
    RaiseAtToken(11468, "'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    ExpectNextToken(PlainNameTokens, 11469, FieldNameExpected);
    // Several columns end up in one string: (a, b) gives "a;b".
    if (!key.FieldNames.empty()) key.FieldNames += ';';
    key.FieldNames += FToken.Text;
    ExpectNextToken({tktComma, tktRightParenthesis}, 11470, ListEndExpected);
    if (FToken.Kind == tktRightParenthesis) break;
  }
  NextToken();
  if (!IsKeyword(FToken, kwREFERENCES)) RaiseTokenExpected(11477, KeywordToString(kwREFERENCES));
  ExpectNextToken(PlainNameTokens, 11478, TableNameExpected);
  key.ReferencedTable = FToken.Text;
  ReadNextToken();
  if (IsKeyword(FToken, kwMATCH)) {
    NextToken();
    if (IsKeyword(FToken, kwFULL))
      key.MatchType = 1;
    else if (IsKeyword(FToken, kwPARTIAL))
      key.MatchType = 2;
    else
      RaiseTokenExpected(11471, KeywordsText({kwFULL, kwPARTIAL}));
    ReadNextToken();
  }
  int firstEvent = kwNone;
  // Takes at most one ON UPDATE and one ON DELETE, in either order. Repeating the first event
  // raises 11473, and a third ON is left current for the caller to refuse.
  for (int n = 0; n < 2 && IsKeyword(FToken, kwON); ++n) {
    NextToken();
    if (firstEvent == kwNone) {
      if (!IsKeyword(FToken, kwUPDATE) && !IsKeyword(FToken, kwDELETE))
        RaiseTokenExpected(11472, KeywordsText({kwUPDATE, kwDELETE}));
      firstEvent = FToken.Keyword;
    } else {
      const int other = firstEvent == kwUPDATE ? kwDELETE : kwUPDATE;
      if (!IsKeyword(FToken, other)) RaiseTokenExpected(11473, KeywordToString(other));
    }
    // Bound before the next read, while FToken still holds the event. ON DELETE SET NULL ON UPDATE
    // CASCADE thus sets DeleteAction to 2 and UpdateAction to 1.
    uint8_t& action = FToken.Keyword == kwUPDATE ? key.UpdateAction : key.DeleteAction;
    NextToken();
    if (IsKeyword(FToken, kwCASCADE)) {
      action = 1;
    } else if (IsKeyword(FToken, kwSET)) {
      NextToken();
      if (IsKeyword(FToken, kwNULL))
        action = 2;
      else if (IsKeyword(FToken, kwDEFAULT))
        action = 3;
      else
        RaiseTokenExpected(11474, KeywordsText({kwNULL, kwDEFAULT}));
    } else if (IsKeyword(FToken, kwNO)) {
      NextToken();
      if (!IsKeyword(FToken, kwACTION)) RaiseTokenExpected(11475, KeywordToString(kwACTION));
      action = 4;
    } else {
      RaiseTokenExpected(11476, KeywordsText({kwCASCADE, kwSET, kwNO}));
    }
    ReadNextToken();
  }
}

std::unique_ptr<TZYRTable> TZYRDDLTableManipulation::NewTableComponent(TZYRSQLOwnerQuery& Owner) const {
  // The query's in-memory setting counts here as well as the MEMORY word.
  return ddl::NewTableComponent(Owner, FTableName, GetMemory() || Owner.GetInMemory());
}

std::unique_ptr<TZYRTable> TZYRDDLTableManipulation::CreateTableComponent(TZYRSQLOwnerQuery& Owner) const {
  std::unique_ptr<TZYRTable> table = NewTableComponent(Owner);
  TZYRAdvFieldDefs& columns = table->GetAdvFieldDefs();
  // The component's field list is emptied first, so the new table gets exactly the parsed columns,
  // in statement order.
  columns.Clear();
  for (int32_t i = 0; i < FColumns.GetCount(); ++i) CopyFieldDef(columns.AddFieldDef(), FColumns.GetItem(i));
  return table;
}

void TZYRDDLTableManipulation::AddPrimaryKeyIndex(TZYRTable& Table) const {
  // No key was declared, so there is nothing to add; CREATE TABLE calls this without testing
  // first.
  if (FPrimaryKeyFields.empty()) return;
  std::string fields, generated = "C_PK";
  for (const TZYRIndexField& f : FPrimaryKeyFields) {
    fields += (fields.empty() ? "" : ",") + f.FieldName;
    generated += "$" + f.FieldName;
  }
  // A name from the statement is used as it is. For an unnamed key over a and b the generated
  // prefix is "C_PK$a$b", which UnusedIndexName completes.
  const std::string name = FPrimaryKeyName.empty() ? UnusedIndexName(Table, generated) : FPrimaryKeyName;
  AddIndexDef(Table, name, fields, ixPrimary);
}

void TZYRDDLTableManipulation::AddUniqueIndexes(TZYRTable& Table) const {
  // UNIQUE on a and on b makes two single-column indexes, not one over the pair.
  for (const std::string& column : FUniqueColumns)
    AddIndexDef(Table, UnusedIndexName(Table, "C_Unique$" + column), column, ixUnique);
}

// Copies only what the statement gave, so the same code fills a fresh definition and changes an
// existing one. The key and unique marks are not copied: they take effect through the index
// helpers.
void TZYRDDLTableManipulation::CopyFieldDef(TZYRAdvFieldDef& Target, const TSQLFieldDef& Source) {
  Target.Name = Source.Name;
  if (Source.EngineType) Target.DataType = *Source.EngineType;
  if (Source.Size) Target.Size = *Source.Size;
  if (Source.Required) Target.Required = *Source.Required;
  if (Source.Increment) Target.Increment = *Source.Increment;
  if (Source.InitialValue) Target.InitialValue = *Source.InitialValue;
  if (Source.MinAutoIncValue) Target.MinAutoIncValue = *Source.MinAutoIncValue;
  if (Source.MaxAutoIncValue) Target.MaxAutoIncValue = *Source.MaxAutoIncValue;
  if (Source.Cycled) Target.Cycled = *Source.Cycled;
  if (Source.BlobBlockSize) Target.BlobBlockSize = *Source.BlobBlockSize;
  if (Source.BlobCompressionAlgorithm) Target.BlobCompressionAlgorithm = *Source.BlobCompressionAlgorithm;
  if (Source.BlobCompressionMode) Target.BlobCompressionMode = *Source.BlobCompressionMode;
  if (Source.DefaultValue) Target.DefaultValue.Assign(*Source.DefaultValue, true);
  if (Source.MinValue) Target.MinValue.Assign(*Source.MinValue, true);
  if (Source.MaxValue) Target.MaxValue.Assign(*Source.MaxValue, true);
}

}  // namespace kv::engine::sql
