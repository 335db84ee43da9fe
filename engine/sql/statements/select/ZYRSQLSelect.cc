/*
 * Reads one SELECT clause by clause from the lexer and builds the operator tree that answers it.
 * Parse fills the clause members; CreateOperator turns FROM into table leaves and joins, then adds
 * grouping, TOP, the select list and the order in that sequence. Building moves select items and
 * conditions out of the members, so FParsed marks them as good for one tree, and a later call
 * reads the text again from FStartIndex. Between clauses FToken holds the first token not yet
 * taken, or a blank one at the end of the text.
 */
#include "engine/sql/statements/select/ZYRSQLSelect.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariantConvertText.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/operators/ZYRAOGroupBy.h"
#include "engine/sql/operators/ZYRAOJoin.h"
#include "engine/sql/operators/ZYRAOSQLTopRowCount.h"
#include "engine/sql/operators/ZYRConditionPushDown.h"
#include "engine/sql/operators/ZYRAOTable.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

constexpr std::string_view IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
constexpr std::string_view ExpressionExpected = "Expression expected, but '%s' found at line %d, column %d";
constexpr std::string_view PseudonymExpected = "Field pseudonym expected, but '%s' found at line %d, column %d";
constexpr TTokenKinds TableStart{tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktLeftParenthesis};

// The star arrives with the same kind as a plain name, so places that take names test for it
// separately.
bool IsStar(const TToken& T) { return T.Kind == tktString && T.Text == "*"; }

}  // namespace

TZYRSQLSelect::~TZYRSQLSelect() = default;

// The expression reads straight from the lexer, which leaves FToken behind. It is loaded again
// afterwards, or blanked at the end of the text so that no stale keyword matches later.
std::unique_ptr<TZYRExpression> TZYRSQLSelect::ParseCondition() {
  std::unique_ptr<TZYRExpression> condition = NewExpression();
  condition->ParseCondition(GetLexer());
  if (!ReadCurrentToken()) FToken = TToken();
  return condition;
}

void TZYRSQLSelect::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30155, "Blank SQL command");
  if (!IsKeyword(FToken, kwSELECT)) RaiseAtToken(30156, SQLTokenExpectedMessage);
  // CreateOperator returns to this index to read the statement again, which matters when the
  // SELECT does not start the text, as in the second half of a UNION.
  FStartIndex = GetLexer().GetTokenIndex();
  FParsed = true;
  // A second reading starts the count anew; otherwise repeated runs would add up to the nesting
  // limit.
  FReferences = 0;
  ExpectNextToken({}, 0, {});
  if (IsKeyword(FToken, kwALL)) {
    ExpectNextToken({}, 0, {});
  } else if (IsKeyword(FToken, kwDISTINCT)) {
    FDistinct = true;
    ExpectNextToken({}, 0, {});
  }
  // TOP 5, 10 sets FTopCount to 5 and FTopStart to 10. With TOP 5 alone FTopStart stays -1, which
  // CreateOperator turns into a start of 1.
  if (IsKeyword(FToken, kwTOP)) {
    ExpectNextToken({tktInt}, 30158, IntegerExpected);
    if (!TryTextToInt32(FToken.Text, FTopCount)) RaiseAtToken(30158, IntegerExpected);
    ExpectNextToken({}, 0, {});
    if (FToken.Kind == tktComma) {
      ExpectNextToken({tktInt}, 30159, IntegerExpected);
      if (!TryTextToInt32(FToken.Text, FTopStart)) RaiseAtToken(30159, IntegerExpected);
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

// Takes a star, a name with dot and star, or a value, then an optional alias. A plain column is
// kept as table and field name; only other values keep an expression tree, and IsExpression tells
// them apart.
void TZYRSQLSelect::ParseSelectItem() {
  TZYRSelectListItem item;
  TToken next;
  if (IsStar(FToken)) {
    item.IsStar = true;
    item.FieldName = "*";
    if (!ReadNextToken()) FToken = TToken();
  } else if (NameTokens.Contains(FToken.Kind) && GetLexer().PeekNextToken(next) && next.Kind == tktDot &&
             [&] {
               // Looks two tokens ahead, since t.* and t.a differ only at the third token. The
               // lexer index is put back in both cases, because ParseValue must start at the name
               // and the star branch steps over the three tokens itself.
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

// In INTO db.t the first name lands in FIntoTableName and moves to FIntoDatabaseName once the dot
// shows what it was. Without a dot, Execute fills in the owner's database unless MEMORY was
// written.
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

// Parentheses count as well as tables, and the count never goes down within a parse: FROM a, (b
// JOIN c) reaches 4. This bounds both the recursion here and the depth of the join tree.
std::unique_ptr<TZYRTableReference> TZYRSQLSelect::ParseTablePrimary() {
  CheckNesting(++FReferences);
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
    // Reserved words are not among these kinds, so the WHERE or LEFT after a table name is not
    // taken as its alias.
    reference->Alias = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
  }
  if (IsKeyword(FToken, kwPASSWORD)) {
    reference->Password = ReadPassword(30178);
    if (!ReadNextToken()) FToken = TToken();
  }
  return reference;
}

// Joins group from the left: a JOIN b JOIN c becomes a join of (a JOIN b) with c, since the join
// made in one round is the left side of the next. Another grouping needs parentheses.
std::unique_ptr<TZYRTableReference> TZYRSQLSelect::ParseTableReference() {
  std::unique_ptr<TZYRTableReference> reference = ParseTablePrimary();
  if (!reference) return nullptr;
  for (;;) {
    bool natural = false, joinWord = false;
    uint8_t type = 1;
    // Steps past one join word and marks that one was read. From then on JOIN must follow; without
    // the mark, a missing JOIN just means that the reference ends here.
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
  // ORDER BY INDEX stands alone: it returns at once, so FOrder stays empty and CreateOperator goes
  // to SetOrderByIndex.
  if (IsKeyword(FToken, kwINDEX)) {
    ExpectNextToken(NameTokens, 11244, UnexpectedTokenMessage);
    FOrderIndexName = FToken.Text;
    if (!ReadNextToken()) FToken = TToken();
    return;
  }
  for (;;) {
    TZYRSortSpecification ordering;
    if (FToken.Kind == tktInt) {
      // A number past 32 bits names no column either.
      if (!TryTextToInt32(FToken.Text, ordering.ColumnNumber)) RaiseAtToken(30187, FieldNameExpectedMessage);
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

// An expression item has no field name to put in place of its alias, so IsExpression goes along to
// tell the two apart. SELECT * has no aliases.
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
    // Parse only sets these flags and appends to these lists, so each is cleared first; otherwise
    // SELECT a, b would come back with four items on the second run.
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
  // Cleared before anything is moved out, so a build that throws halfway also makes the next call
  // read the text again.
  FParsed = false;
  std::unique_ptr<TZYRAO> root = CreateOperator(Owner, *FFrom[0]);
  // Each round looks for WHERE equalities between the tables joined so far and the next one. FROM
  // a, b, c WHERE b.id = c.id gives a cross join of a and b, then an inner join with c.
  for (size_t i = 1; i < FFrom.size(); ++i) {
    // A comma join is inner on the WHERE's equalities between the two sides, else a cross join.
    std::unique_ptr<TZYRAO> right = CreateOperator(Owner, *FFrom[i]);
    TZYRFields leftKeys, rightKeys;
    const int32_t pairs = FWhere ? ExtractJoinFields(*FWhere, *root, *right, leftKeys, rightKeys) : 0;
    root = std::make_unique<TZYRAOJoin>(std::move(root), std::move(right), pairs > 0 ? &leftKeys : nullptr,
                                        pairs > 0 ? &rightKeys : nullptr, false, pairs > 0 ? jkInner : jkCross);
  }
  // Grouping is also needed without GROUP BY: SELECT COUNT(*) FROM t has an aggregated item, so
  // the group operator is built with an empty field list. A star list holds no expressions to
  // test.
  bool grouping = !FGroupBy.empty() || FHaving != nullptr;
  if (!FSelectAll)
    for (const TZYRSelectListItem& item : FSelectList)
      grouping = grouping || (item.IsExpression && item.Expression->IsAggregated());
  // Terms must go down before the grouping operator is put on top, so that they filter rows before
  // the rows are grouped. Terms that find no place yet stay in FWhere for the second try below.
  if (FWhere) MoveConditionsToOperator(*FWhere, *root, false);
  if (grouping) {
    TZYRFields groupFields;
    for (const TZYRFieldName& name : FGroupBy) groupFields.Add(name.TableName, name.FieldName);
    root = std::make_unique<TZYRAOGroupBy>(std::move(root), &groupFields);
  }
  // TOP, and INTO (a leaf would hand its own table on), need an operator
  // above the leaf that copies the rows.
  if ((FTopCount >= 0 || !FIntoTableName.empty()) && root->GetIsTableLeaf())
    root = std::make_unique<TZYRAOSQLTopRowCount>(std::move(root));
  // The start comes first here, unlike in the text: TOP 5, 10 calls SetTopRowCount(10, 5).
  if (FTopCount >= 0) root->SetTopRowCount(FTopStart < 0 ? 1 : FTopStart, FTopCount);
  // Passes the index of the last item, so SELECT a, b gives 1, and -1 stands for a star.
  root->SetSelectList(FSelectList, FSelectAll ? -1 : static_cast<int32_t>(FSelectList.size()) - 1, FDistinct);
  // HAVING is tested on groups, so it goes to the grouping operator and not down to the tables.
  // Moving it out empties FHaving, one reason why the next tree needs a new reading.
  if (grouping && FHaving) root->SetCondition(std::move(FHaving));
  if (!FOrder.empty()) {
    // Three lists of names joined by semicolons: ORDER BY a DESC, b gives the fields a;b, the
    // descending list a and an empty case list. The last two name a subset of the first.
    std::string fields, desc, noCase;
    auto add = [](std::string& List, const std::string& Name) { List += (List.empty() ? "" : ";") + Name; };
    for (const TZYRSortSpecification& ordering : FOrder) {
      const std::string name = ordering.ColumnNumber >= 0 ? root->GetOrderByFieldName(ordering.ColumnNumber) : ordering.FieldName;
      TZYRIntegerArray found;
      if (root->FindFields(name, ordering.TableName, false, &found, !grouping) == 0 || found.Count() == 0)
        throw EZYRException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found", name);
      const std::string field = root->GetFieldName(found[0], true);
      add(fields, field);
      if (ordering.Descending) add(desc, field);
      if (ordering.CaseInsensitive) add(noCase, field);
    }
    root->SetOrderBy(fields, desc, true, noCase);
  } else if (!FOrderIndexName.empty()) {
    SetOrderByIndex(*root);
  }
  // The finished tree may take terms that the joins alone could not. Anything left over is an
  // error, since running without it would return rows the WHERE excludes.
  if (FWhere) {
    MoveConditionsToOperator(*FWhere, *root, false);
    if (!FWhere->IsEmpty()) throw EZYRException(30144, "Search condition is not applicable");
  }
  return root;
}

std::unique_ptr<TZYRAO> TZYRSQLSelect::CreateOperator(TZYRSQLOwnerQuery& Owner, TZYRTableReference& Reference) {
  if (Reference.Kind == 0)
    return std::make_unique<TZYRAOTable>(Owner.GetEngine(), Reference.DatabaseName, Reference.SessionName,
                                         Reference.TableName, Reference.Alias, FRequestLive, Reference.InMemory,
                                         Reference.Password);
  std::unique_ptr<TZYRAO> left = CreateOperator(Owner, *Reference.Left);
  std::unique_ptr<TZYRAO> right = CreateOperator(Owner, *Reference.Right);
  // JoinType is used directly as the join kind, so its numbers must match the jk constants.
  uint8_t kind = Reference.JoinType;
  TZYRFields leftKeys, rightKeys;
  // With USING or NATURAL no equality of the WHERE becomes a key here; it stays in the WHERE as a
  // filter.
  if (!Reference.UsingNames.empty()) {
    for (const std::string& name : Reference.UsingNames) {
      leftKeys.Add(UsingQualifier(*left, name, *Reference.Left), name);
      rightKeys.Add(UsingQualifier(*right, name, *Reference.Right), name);
    }
  } else if (!Reference.Natural) {
    if (Reference.OnCondition && kind != jkCross)
      ExtractJoinFields(*Reference.OnCondition, *left, *right, leftKeys, rightKeys);
    // WHERE equalities are join keys only where they cannot drop a preserved
    // row; a cross join with such keys is an inner join.
    if (FWhere && (kind == jkInner || kind == jkCross) &&
        ExtractJoinFields(*FWhere, *left, *right, leftKeys, rightKeys) > 0)
      kind = jkInner;
  }
  const bool keyed = leftKeys.Count() > 0;
  auto join = std::make_unique<TZYRAOJoin>(std::move(left), std::move(right), keyed ? &leftKeys : nullptr,
                                           keyed ? &rightKeys : nullptr, Reference.Natural, kind);
  if (Reference.OnCondition && !Reference.OnCondition->IsEmpty()) {
    // In a LEFT JOIN b ON a.x = 1 AND b.y = 2, the term on b moves down to b, while a.x = 1 stays
    // and becomes the match condition.
    TZYRExpression& on = *Reference.OnCondition;
    // An ON term over one side filters that side's rows only where the side
    // is not preserved; the rest are tested for each candidate pair, so an
    // outer row whose candidates fail is null-extended, not dropped.
    if (kind != jkLeft && kind != jkFull) MoveConditionsToOperator(on, *join->GetLeft(), false);
    if (kind != jkRight && kind != jkFull) MoveConditionsToOperator(on, *join->GetRight(), false);
    if (!on.IsEmpty()) {
      TZYRExprNodePtr rest = on.ReleaseRoot();
      if (!rest->CanBindOperator(join.get())) throw EZYRException(30144, "Search condition is not applicable");
      std::unique_ptr<TZYRExpression> match = TZYRExpression::CreateForTree(std::move(rest));
      match->Context() = on.Context();
      match->SetEnvironment(on.GetEnvironment());
      join->SetMatchCondition(std::move(match));
    }
  }
  return join;
}

// A side with one match is named after that column's own table. With a JOIN b as the left side of
// a further USING (id), both may have id, and then the name of a is returned.
std::string TZYRSQLSelect::UsingQualifier(TZYRAO& Side, const std::string& Name, const TZYRTableReference& Reference) {
  TZYRExprFieldInfo info;
  if (Side.FindFields(Name, "", info) == 1) {
    const TZYRFieldLink& f = Side.GetField(info.FieldNo);
    return f.TableAlias.empty() ? f.TableName : f.TableAlias;
  }
  // Several tables of a chain have the column: the first table's.
  const TZYRTableReference* first = &Reference;
  while (first->Kind != 0) first = first->Left.get();
  return first->Alias.empty() ? first->TableName : first->Alias;
}

void TZYRSQLSelect::SetOrderByIndex(TZYRAO& Root) {
  // ORDER BY INDEX names an index of the query's one table: its columns order the result.
  TZYRAO* leaf = &Root;
  while (leaf != nullptr && !leaf->GetIsTableLeaf()) leaf = leaf->GetRight() == nullptr ? leaf->GetLeft() : nullptr;
  // The walk goes down through operators with one child and gives up at a join, which leaves table
  // null and leads to the error below. The cast relies on GetIsTableLeaf being true only for a
  // TZYRAOTable.
  TZYRTable* table = leaf != nullptr ? static_cast<TZYRAOTable*>(leaf)->GetSource() : nullptr;
  int32_t at = -1;
  if (table != nullptr) {
    table->UpdateIndexDefs();
    at = table->GetIndexDefs().IndexOf(FOrderIndexName);
  }
  if (at < 0) throw EZYRException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found", FOrderIndexName);
  const TIndexDef index = table->GetIndexDefs().GetItem(at);
  Root.SetOrderBy(index.Fields, index.DescFields, true, index.CaseInsFields);
}

}  // namespace kv::engine::sql
