// Stand-ins for the statement classes: every kind parses and runs a probe
// that logs what it saw. INSERT n affects n rows; SELECT gives a cursor on
// the ROWS table of the owner query's database component.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/statements/ZYRSQLCommand.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/ZYRSQLStatementKinds.h"

namespace kv::engine::sql::statementtest {

using K = TZYRSQLStatementKind;

// What the probes saw: "<kind>@<token the parse started on>" per statement
// parsed, "run <kind>" per statement run, "free" per statement freed.
inline std::vector<std::string> Log;

// A value as the probes log it: "null", "blob:<bytes>" or its text.
inline std::string ShowValue(const TZYRVariant& V) {
  if (V.IsNull()) return "null";
  if (!V.IsBLOB()) return V.GetAsString();
  return "blob:" + std::string(reinterpret_cast<const char*>(V.Buffer()), size_t(V.DataSize()));
}

// A stand-in for every statement class; it logs the parameter values it
// reads. SELECT leaves its cursor after the last row, read-only unless a
// live result was asked for.
template <K Kind>
class TProbe : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  ~TProbe() override { Log.push_back("free"); }

  void Parse() override {
    ReadCurrentToken();
    Log.push_back(std::string(StatementKindName(Kind)) + "@" + FToken.Text);
    if (Kind == K::Insert && ReadNextToken() && FToken.Kind == tktInt) FRows = std::stoi(FToken.Text);
    while (ReadNextToken())
      if (FToken.Kind == tktParameter) Log.push_back(":" + FToken.Text + "=" + ShowValue(*FToken.Value));
  }
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override {
    Log.push_back("run " + std::string(StatementKindName(Kind)));
    EXPECT_TRUE(AsResult);
    SetRowsAffected(FRows);
    if (Kind != K::Select) return;
    if (Owner.GetDatabase() == nullptr) throw std::runtime_error("no database");
    FCursor = std::make_unique<TZYRLocalCursor>();
    FCursor->SetSession(Owner.GetDatabase()->GetHandle().get());
    FCursor->SetTableName("ROWS");
    FCursor->Open();
    FCursor->InitFieldDefs();
    FCursor->CursorSetToEnd();
    ReadOnly = !RequestLive;
  }
  TZYRLocalCursor* GetCursor() override { return FCursor.get(); }

 private:
  int32_t FRows = 0;
  std::unique_ptr<TZYRLocalCursor> FCursor;
};

inline TZYRSQLCommandFactory ProbeTable(K Kind) {
  switch (Kind) {
    case K::Select: return &TZYRSQLCommand::Create<TProbe<K::Select>>;
    case K::Insert: return &TZYRSQLCommand::Create<TProbe<K::Insert>>;
    case K::Update: return &TZYRSQLCommand::Create<TProbe<K::Update>>;
    case K::Delete: return &TZYRSQLCommand::Create<TProbe<K::Delete>>;
    case K::CreateTable: return &TZYRSQLCommand::Create<TProbe<K::CreateTable>>;
    case K::CreateIndex: return &TZYRSQLCommand::Create<TProbe<K::CreateIndex>>;
    case K::DropTable: return &TZYRSQLCommand::Create<TProbe<K::DropTable>>;
    case K::DropIndex: return &TZYRSQLCommand::Create<TProbe<K::DropIndex>>;
    case K::AlterTable: return &TZYRSQLCommand::Create<TProbe<K::AlterTable>>;
    case K::RenameTable: return &TZYRSQLCommand::Create<TProbe<K::RenameTable>>;
    case K::StartTransaction: return &TZYRSQLCommand::Create<TProbe<K::StartTransaction>>;
    case K::Commit: return &TZYRSQLCommand::Create<TProbe<K::Commit>>;
    case K::Rollback: return &TZYRSQLCommand::Create<TProbe<K::Rollback>>;
  }
  return nullptr;
}

}  // namespace kv::engine::sql::statementtest
