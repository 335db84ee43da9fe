/*
 * Keeps memory tables as a database without a file: CreateTableData makes them, sessions join
 * under one fixed id, and Close drops the tables one by one, holding back the first failure so
 * that the others still get their turn.
 */
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"

#include <exception>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"

namespace kv::engine {

TZYRMemoryDatabaseData::TZYRMemoryDatabaseData(TZYRSQLServices& Services)
    : TZYRDatabaseData(Services, MemoryDatabaseName) {}

TZYRMemoryDatabaseData::~TZYRMemoryDatabaseData() = default;

void TZYRMemoryDatabaseData::Close() {
  std::exception_ptr first;
  for (TZYRTableData* table : GetTableDatas()) {
    if (table == nullptr) {
      // A null entry is remembered as a failure but does not stop the loop.
      if (!first) first = std::make_exception_ptr(EZYRException(10258, "Nil pointer occured"));
      continue;
    }
    try {
      // Comes first because it raises for a table still in use, which skips both the closing and
      // the deletion below and leaves that table whole.
      table->CheckClosed();
      if (auto* memory = dynamic_cast<TZYRMemoryTableData*>(table)) memory->Close();
      // Frees the table: it leaves this database's list.
      table->DeleteTable(nullptr, true, false);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TZYRMemoryDatabaseData::ConnectSession(TZYRBaseSession& Session) {
  // Set before the base class connects the session, so the base already sees id 0.
  Session.SetSessionID(0);
  TZYRDatabaseData::ConnectSession(Session);
}

std::unique_ptr<TZYRTableData> TZYRMemoryDatabaseData::CreateTableData(TZYRCursor& Cursor) {
  auto table = std::make_unique<TZYRMemoryTableData>(this, Cursor.GetMemoryTableAllocStep());
  table->SetTableName(CutObjectName(Cursor.GetTableName()));
  return table;
}

}  // namespace kv::engine
