#include "engine/sql/statements/select/ZYRSQLSelect.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/operators/ZYRAOSQLTopRowCount.h"
#include "engine/sql/operators/ZYRAOTable.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"

namespace kv::engine::sql {

namespace {

constexpr std::string_view IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
constexpr std::string_view ExpressionExpected = "Expression expected, but '%s' found at line %d, column %d";
constexpr std::string_view PseudonymExpected = "Field pseudonym expected, but '%s' found at line %d, column %d";
constexpr TTokenKinds TableStart{tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktLeftParenthesis};

bool IsStar(const TToken& T) { return T.Kind == tktString && T.Text == "*"; }

// Joins and grouping need operators this build does not have yet.
[[noreturn]] void RaiseNotSupported(const std::string& What) {
  throw EZYRException::CreateFmt(30157, "SQL statement '%s' is not supported yet (line %d, column %d)", What, 1, 1);
}

}  // namespace

TZYRSQLSelect::~TZYRSQLSelect() = default;

std::unique_ptr<TZYRExpression> TZYRSQLSelect::ParseCondition() {
  std::unique_ptr<TZYRExpression> condition = NewExpression();
  condition->ParseCondition(GetLexer());
  if (!ReadCurrentToken()) FToken = TToken();
  return condition;
}

void TZYRSQLSelect::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30155, "Blank SQL command");
  if (!IsKeyword(FToken, kwSELECT)) RaiseAtToken(30156, SQLTokenExpectedMessage);
  FStartIndex = GetLexer().GetTokenIndex();
  FParsed = true;
  ExpectNextToken({}, 0, {});
  if (IsKeyword(FToken, kwALL)) {
    ExpectNextToken({}, 0, {});
  } else if (IsKeyword(FToken, kwDISTINCT)) {
    FDistinct = true;
    ExpectNextToken({}, 0, {});
  }
  if (IsKeyword(FToken, kwTOP)) {
    ExpectNextToken({tktInt}, 30158, IntegerExpected);
    FTopCount = std::stoi(FToken.Text);
    ExpectNextToken({}, 0, {});
    if (FToken.Kind == tktComma) {
      ExpectNextToken({tktInt}, 30159, IntegerExpected);
      FTopStart = std::stoi(FToken.Text);
      ExpectNextToken({}, 0, {});
    }
  }
  if (IsStar(FToken)) {
    FSelectAll = true;
    if (!ReadNextToken()) FToken = TToken();
  } else {
    for (;;) {
      ParseSelectItem();
      if (FToken.Kind != tktComma) break;
      ExpectNextToken({}, 0, {});
    }
  }
  if (IsKeyword(FToken, kwINTO)) ParseInto();
  if (!IsKeyword(FToken, kwFROM)) RaiseTokenExpected(30184, "FROM");
  ExpectNextToken(TableStart, 30180, TableNameExpectedMessage);
  for (;;) {
    std::unique_ptr<TZYRTableReference> reference = ParseTableReference();
    if (!reference) RaiseAtToken(FFrom.empty() ? 30183 : 30182, TableNameExpectedMessage);
    FFrom.push_back(std::move(reference));
    if (FToken.Kind != tktComma) break;
    ExpectNextToken(TableStart, 30181, TableNameExpectedMessage);
  }
  if (IsKeyword(FToken, kwWHERE)) {
    ExpectNextToken({}, 0, {});
    FWhere = ParseCondition();
    ResolveAliases(FWhere.get());
  }
  if (IsKeyword(FToken, kwINTO))
    throw EZYRException::CreateFmt(11337, "INTO clause should be before FROM, line %d, column %d", FToken.Line,
                                   FToken.Column);
  if (IsKeyword(FToken, kwGROUP)) {
    ExpectNextToken({}, 0, {});
    if (!IsKeyword(FToken, kwBY)) RaiseTokenExpected(30185, "BY");
    ExpectNextToken({}, 0, {});
    ParseFieldList(FGroupBy);
    if (!ReadCurrentToken()) FToken = TToken();
  }
  if (IsKeyword(FToken, kwHAVING)) {
    ExpectNextToken({}, 0, {});
    FHaving = ParseCondition();
    ResolveAliases(FHaving.get());
  }
  if (IsKeyword(FToken, kwORDER)) ParseOrderBy();
}

void TZYRSQLSelect::ParseSelectItem() {
  TZYRSelectListItem item;
  TToken next;
  if (IsStar(FToken)) {
    item.IsStar = true;
    item.FieldName = "*";
    if (!ReadNextToken()) FToken = TToken();
  } else if (NameTokens.Contains(FToken.Kind) && GetLexer().PeekNextToken(next) && next.Kind == tktDot &&
             [&] {
               TToken after;
               const int32_t at = GetLexer().GetTokenIndex();
               const bool star = GetLexer().SetTokenIndex(at + 2, after) && IsStar(after);
               GetLexer().SetTokenIndex(at, after);
               return star;
             }()) {
    item.IsStar = true;
    item.TableName = FToken.Text;
    item.FieldName = "*";
    ReadNextToken();
    ReadNextToken();
    if (!ReadNextToken()) FToken = TToken();
  } else {
    std::unique_ptr<TZYRExpression> value = NewExpression();
    value->ParseValue(GetLexer());
    if (value->IsEmpty()) RaiseAtToken(30160, ExpressionExpected);
    if (!ReadCurrentToken()) FToken = TToken();
    if (value->IsField()) {
      value->GetFieldName(item.TableName, item.FieldName);
    } else {
      item.IsExpression = true;
      item.Expression = std::move(value);
    }
  }
  if (IsKeyword(FToken, kwAS)) {
    ExpectNextToken(NameTokens, 30162, PseudonymExpected);
    item.Alias = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  } else if (NameTokens.Contains(FToken.Kind) && !IsStar(FToken)) {
    item.Alias = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  }
  FSelectList.push_back(std::move(item));
}

void TZYRSQLSelect::ParseInto() {
  ExpectNextToken(NameOrKeywordTokens, 30165, TableNameExpectedMessage);
  if (IsKeyword(FToken, kwMEMORY)) {
    SetMemory(true);
    ExpectNextToken(NameOrKeywordTokens, 30165, TableNameExpectedMessage);
  }
  FIntoTableName = FToken.Text;
  ExpectNextToken({}, 0, {});
  if (FToken.Kind == tktDot) {
    ExpectNextToken(NameTokens, 30166, TableNameExpectedMessage);
    FIntoDatabaseName = FIntoTableName;
    CheckDatabaseName(FIntoDatabaseName);
    FIntoTableName = FToken.Text;
    ExpectNextToken({}, 0, {});
  }
}

std::unique_ptr<TZYRTableReference> TZYRSQLSelect::ParseTablePrimary() {
  if (FToken.Kind == tktLeftParenthesis) {
    ExpectNextToken({}, 0, {});
    std::unique_ptr<TZYRTableReference> inner = ParseTableReference();
    if (!inner) RaiseAtToken(30179, FieldNameExpectedMessage);
    if (FToken.Kind == tktRightParenthesis && !ReadNextToken()) FToken = TToken();
    return inner;
  }
  auto reference = std::make_unique<TZYRTableReference>();
  reference->SessionName = GetOwner().GetSessionName();
  reference->InMemory = GetOwner().GetInMemory();
  if (IsKeyword(FToken, kwMEMORY)) {
    reference->InMemory = true;
    ExpectNextToken({}, 0, {});
  }
  if (!NameOrKeywordTokens.Contains(FToken.Kind)) return nullptr;
  reference->TableName = FToken.Text;
  if (!ReadNextToken()) FToken = TToken();
  if (FToken.Kind == tktDot) {
    ExpectNextToken(NameOrKeywordTokens, 30176, TableNameExpectedMessage);
    reference->DatabaseName = reference->TableName;
    CheckDatabaseName(reference->DatabaseName);
    reference->TableName = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  }
  if (reference->DatabaseName.empty()) reference->DatabaseName = GetOwner().GetDatabaseName();
  if (IsKeyword(FToken, kwAS)) {
    ExpectNextToken(NameTokens, 30177, PseudonymExpected);
    reference->Alias = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  } else if (FToken.Kind == tktString || FToken.Kind == tktBracketedString) {
    reference->Alias = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  }
  if (IsKeyword(FToken, kwPASSWORD)) {
    reference->Password = ReadPassword(30178);
    if (!ReadNextToken()) FToken = TToken();
  }
  return reference;
}

std::unique_ptr<TZYRTableReference> TZYRSQLSelect::ParseTableReference() {
  std::unique_ptr<TZYRTableReference> reference = ParseTablePrimary();
  if (!reference) return nullptr;
  for (;;) {
    bool natural = false, joinWord = false;
    uint8_t type = 1;
    auto keywordNext = [&](int32_t Code) {
      ExpectNextToken({}, 0, {});
      if (FToken.Kind != tktReservedWord) RaiseAtToken(Code, UnexpectedTokenMessage);
      joinWord = true;
    };
    if (IsKeyword(FToken, kwCROSS)) {
      type = 0;
      keywordNext(30168);
    } else {
      if (IsKeyword(FToken, kwNATURAL)) {
        natural = true;
        keywordNext(30169);
      }
      if (IsKeyword(FToken, kwINNER)) {
        keywordNext(30170);
      } else if (IsKeyword(FToken, kwLEFT)) {
        type = 2;
        keywordNext(30171);
      } else if (IsKeyword(FToken, kwRIGHT)) {
        type = 3;
        keywordNext(30172);
      } else if (IsKeyword(FToken, kwFULL)) {
        type = 4;
        keywordNext(30173);
      }
      if (type != 1 && IsKeyword(FToken, kwOUTER)) keywordNext(30174);
      if (type == 1 && !natural && IsKeyword(FToken, kwOUTER) && !joinWord) keywordNext(30174);
    }
    if (!IsKeyword(FToken, kwJOIN)) {
      if (joinWord) RaiseTokenExpected(30175, "JOIN");
      return reference;
    }
    ExpectNextToken({}, 0, {});
    std::unique_ptr<TZYRTableReference> right = ParseTablePrimary();
    if (!right) RaiseAtToken(30176, TableNameExpectedMessage);
    auto join = std::make_unique<TZYRTableReference>();
    join->Kind = 1;
    join->Natural = natural;
    join->JoinType = type;
    join->Left = std::move(reference);
    join->Right = std::move(right);
    if (IsKeyword(FToken, kwON)) {
      ExpectNextToken({}, 0, {});
      join->OnCondition = ParseCondition();
    } else if (IsKeyword(FToken, kwUSING)) {
      ExpectNextToken({}, 0, {});
      if (FToken.Kind != tktLeftParenthesis) RaiseTokenExpected(30167, "(");
      ExpectNextToken({}, 0, {});
      ParseNameList(join->UsingNames);
      if (FToken.Kind == tktRightParenthesis && !ReadNextToken()) FToken = TToken();
    }
    reference = std::move(join);
  }
}

void TZYRSQLSelect::ParseOrderBy() {
  ExpectNextToken({}, 0, {});
  if (!IsKeyword(FToken, kwBY)) RaiseTokenExpected(30188, "BY");
  ExpectNextToken({}, 0, {});
  if (IsKeyword(FToken, kwINDEX)) {
    ExpectNextToken(NameTokens, 11244, UnexpectedTokenMessage);
    FOrderIndexName = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
    return;
  }
  for (;;) {
    TZYRSortSpecification ordering;
    if (FToken.Kind == tktInt) {
      ordering.ColumnNumber = std::stoi(FToken.Text);
    } else if (NameOrKeywordTokens.Contains(FToken.Kind)) {
      ordering.FieldName = FToken.Text;
    } else {
      RaiseAtToken(30187, FieldNameExpectedMessage);
    }
    if (!ReadNextToken()) FToken = TToken();
    if (FToken.Kind == tktDot && ordering.ColumnNumber < 0) {
      ExpectNextToken(NameOrKeywordTokens, 30186, UnexpectedTokenMessage);
      ordering.TableName = ordering.FieldName;
      ordering.FieldName = FToken.Text;
      if (!ReadNextToken()) FToken = TToken();
    }
    if (IsKeyword(FToken, kwASC) || IsKeyword(FToken, kwDESC)) {
      ordering.Descending = IsKeyword(FToken, kwDESC);
      if (!ReadNextToken()) FToken = TToken();
    }
    if (IsKeyword(FToken, kwNOCASE)) {
      ordering.CaseInsensitive = true;
      if (!ReadNextToken()) FToken = TToken();
    }
    FOrder.push_back(std::move(ordering));
    if (FToken.Kind != tktComma) return;
    ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord}, 30189,
                    UnexpectedTokenMessage);
  }
}

void TZYRSQLSelect::ResolveAliases(TZYRExpression* Condition) const {
  if (FSelectAll || Condition == nullptr) return;
  std::vector<TZYRExprAlias> aliases;
  for (const TZYRSelectListItem& item : FSelectList) {
    if (item.Alias.empty()) continue;
    aliases.push_back({item.Alias, item.TableName, item.FieldName, item.IsExpression});
  }
  if (!aliases.empty()) Condition->ResolveSelectListAliases(aliases);
}

std::unique_ptr<TZYRAO> TZYRSQLSelect::CreateOperator(TZYRSQLOwnerQuery& Owner) {
  if (!FParsed) {
    // The items and conditions of the first tree went with it: read the
    // statement again.
    FSelectList.clear();
    FSelectAll = FDistinct = false;
    FTopCount = FTopStart = -1;
    FFrom.clear();
    FWhere.reset();
    FGroupBy.clear();
    FHaving.reset();
    FOrder.clear();
    FOrderIndexName.clear();
    TToken first;
    GetLexer().SetTokenIndex(FStartIndex, first);
    Parse();
  }
  FParsed = false;
  if (FFrom.size() != 1 || FFrom[0]->Kind != 0) RaiseNotSupported("SELECT with joins");
  bool grouping = !FGroupBy.empty();
  for (const TZYRSelectListItem& item : FSelectList)
    grouping = grouping || (item.IsExpression && item.Expression->IsAggregated());
  if (grouping || FHaving) RaiseNotSupported("SELECT with grouping");
  if (!FOrderIndexName.empty()) RaiseNotSupported("ORDER BY INDEX");
  const TZYRTableReference& from = *FFrom[0];
  std::unique_ptr<TZYRAO> root = std::make_unique<TZYRAOTable>(
      Owner.GetEngine(), from.DatabaseName, from.SessionName, from.TableName, from.Alias, FRequestLive, from.InMemory);
  if (FWhere) {
    if (!FWhere->GetRoot()->CanBindOperator(root.get()))
      throw EZYRException(30144, "Search condition is not applicable");
    root->SetCondition(std::move(FWhere));
  }
  // TOP, and INTO (a leaf would hand its own table on), need an operator
  // above the leaf that copies the rows.
  if (FTopCount >= 0 || !FIntoTableName.empty()) root = std::make_unique<TZYRAOSQLTopRowCount>(std::move(root));
  if (FTopCount >= 0) root->SetTopRowCount(FTopStart < 0 ? 1 : FTopStart, FTopCount);
  root->SetSelectList(FSelectList, FSelectAll ? -1 : static_cast<int32_t>(FSelectList.size()) - 1, FDistinct);
  if (!FOrder.empty()) {
    std::string fields, desc, noCase;
    auto add = [](std::string& List, const std::string& Name) { List += (List.empty() ? "" : ";") + Name; };
    for (const TZYRSortSpecification& ordering : FOrder) {
      const std::string name = ordering.ColumnNumber >= 0 ? root->GetOrderByFieldName(ordering.ColumnNumber) : ordering.FieldName;
      TZYRIntegerArray found;
      if (root->FindFields(name, ordering.TableName, false, &found, true) == 0 || found.Count() == 0)
        throw EZYRException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found", name);
      const std::string field = root->GetFieldName(found[0], true);
      add(fields, field);
      if (ordering.Descending) add(desc, field);
      if (ordering.CaseInsensitive) add(noCase, field);
    }
    root->SetOrderBy(fields, desc, true, noCase);
  }
  return root;
}

}  // namespace kv::engine::sql
