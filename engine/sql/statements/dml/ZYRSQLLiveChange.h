// The base of UPDATE and DELETE: each rewrites its own tokens into
// "select * FROM table [WHERE ...]", runs that SELECT with a live result
// and changes the rows the result shows. Tokens the SELECT leaves unread
// are an error, so a mistyped clause never widens the change to every row.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql {

class TZYRSQLSelect;

class TZYRSQLLiveChange : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  ~TZYRSQLLiveChange() override;

 protected:
  // Parses a SELECT from the lexer's tokens, which now start with it;
  // TrailingCode "Unexpected token" for a token after it.
  void ParseSelect(int32_t TrailingCode);
  // Runs the SELECT with a live result; its table, open (read-only when the
  // engine could not give a live one).
  TZYRTable& RunSelect(TZYRSQLOwnerQuery& Owner, bool& ReadOnly);
  // The keyword token Keyword with Text, placed where At stands.
  static TToken MakeToken(uint8_t Kind, int Keyword, const std::string& Text, const TToken& At);

  std::unique_ptr<TZYRSQLSelect> FSelect;  // freed at the end of Execute
};

// Holds the table of a cursor in IRW mode until it goes, whatever happens meanwhile.
class TZYRTableIRWLock {
 public:
  TZYRTableIRWLock(TZYRLocalCursor& Cursor, int32_t LockCode, int32_t UnlockCode);
  TZYRTableIRWLock(const TZYRTableIRWLock&) = delete;
  TZYRTableIRWLock& operator=(const TZYRTableIRWLock&) = delete;
  ~TZYRTableIRWLock();

 private:
  TZYRLocalCursor& FCursor;  // not owned
  int32_t FUnlockCode;
};

}  // namespace kv::engine::sql
