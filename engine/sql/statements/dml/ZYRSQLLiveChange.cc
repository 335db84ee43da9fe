/*
 * Supplies what the row-changing statements share: building replacement tokens, parsing them as a
 * SELECT, running it for a live table, and a scoped table lock. The token list must be rewritten
 * before ParseSelect, and RunSelect needs the FSelect that ParseSelect created.
 */
#include "engine/sql/statements/dml/ZYRSQLLiveChange.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/statements/select/ZYRSQLSelect.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

TZYRSQLLiveChange::~TZYRSQLLiveChange() = default;

TToken TZYRSQLLiveChange::MakeToken(uint8_t Kind, int Keyword, const std::string& Text, const TToken& At) {
  TToken t;
  t.Kind = Kind;
  t.Keyword = uint16_t(Keyword);
  t.Text = Text;
  t.Line = At.Line;
  t.Column = At.Column;
  return t;
}

void TZYRSQLLiveChange::ParseSelect(int32_t TrailingCode) {
  TToken first;
  // Moves the lexer back to the start, because the statement's own parsing has already advanced
  // it.
  GetLexer().SetTokenIndex(0, first);
  FSelect = std::make_unique<TZYRSQLSelect>(GetLexer(), GetOwner());
  FSelect->Parse();
  CheckNoCurrentToken(TrailingCode);
}

TZYRTable& TZYRSQLLiveChange::RunSelect(TZYRSQLOwnerQuery& Owner, bool& ReadOnly) {
  // Execute frees FSelect when it finishes, so a repeated run ends here.
  if (!FSelect) throw EZYRException(30157, "SQL statement was already executed");
  FSelect->Execute(Owner, true, true, ReadOnly);
  TZYRTable* table = FSelect->GetResultTable();
  if (table == nullptr || table->GetCursor() == nullptr) throw EZYRException(11306, "Nil pointer occured");
  return *table;
}

TZYRTableIRWLock::TZYRTableIRWLock(TZYRLocalCursor& Cursor, int32_t LockCode, int32_t UnlockCode)
    : FCursor(Cursor), FUnlockCode(UnlockCode) {
  FCursor.LockTableIRW(LockCode);
}

TZYRTableIRWLock::~TZYRTableIRWLock() {
  // An exception escaping a destructor would terminate the program, so an unlock failure is
  // swallowed.
  try {
    FCursor.UnlockTableIRW(FUnlockCode);
  } catch (...) {
    // The statement's own failure, if any, is what the caller hears of.
  }
}

}  // namespace kv::engine::sql
