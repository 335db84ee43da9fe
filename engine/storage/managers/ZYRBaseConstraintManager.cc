#include "engine/storage/managers/ZYRBaseConstraintManager.h"

#include <random>
#include <string>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

int32_t RandomBelow(int32_t Bound) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, Bound - 1)(generator);
}

// The column list of the kinds that have one; nil for the others.
TZYRConstraintColumns* ColumnsOf(TZYRConstraintDef& Def) {
  if (auto* u = dynamic_cast<TZYRConstraintDefUnique*>(&Def)) return &u->GetColumns();
  if (auto* f = dynamic_cast<TZYRConstraintDefForeignKeyAction*>(&Def)) return &f->GetColumns();
  return nullptr;
}

}  // namespace

TZYRBaseConstraintManager::TZYRBaseConstraintManager(TZYRTableData* TableData) : FTableData(TableData) {}

TZYRBaseConstraintManager::~TZYRBaseConstraintManager() = default;

void TZYRBaseConstraintManager::ResolveConstraint(TZYRConstraintDef& Def) {
  const bool bound = FTableData != nullptr;
  ResolveConstraint(Def, bound && FTableData->GetFieldManager() ? &FTableData->GetFieldDefs() : nullptr,
                    bound && FTableData->GetIndexManager() ? &FTableData->GetIndexDefs() : nullptr);
}

void TZYRBaseConstraintManager::ResolveConstraint(TZYRConstraintDef& Def, const TZYRFieldDefs* FieldDefs,
                                                  const TZYRIndexDefs* IndexDefs) {
  auto FieldID = [FieldDefs](std::string_view Name) {
    const TZYRFieldDef* f = FieldDefs ? FieldDefs->FindByName(Name) : nullptr;
    return f ? f->GetObjectID() : int32_t(-1);
  };
  auto HasField = [FieldDefs](std::string_view Name) { return FieldDefs && FieldDefs->FindByName(Name); };
  const int kind = Def.GetKind();
  switch (kind) {
    case ctPrimaryKey:
    case ctUnique: {
      const bool primary = kind == ctPrimaryKey;
      const TZYRObjectReference& ref = Def.GetReference(2);
      const TZYRIndexDef* index = IndexDefs ? IndexDefs->FindByName(ref.Name) : nullptr;
      if (index == nullptr)
        throw EZYRException::CreateFmt(primary ? 30325 : 30326, "Index '%s' not found", ref.Name);
      Def.SetReference(2, ref.Name, index->GetObjectID());
      TZYRConstraintColumns& columns = *ColumnsOf(Def);
      for (int32_t i = 0; i < columns.GetCount(); ++i) {
        if (!HasField(columns.GetColumn(i).FieldName))
          throw EZYRException::CreateFmt(primary ? 30331 : 30332, "Field '%s' not found",
                                         columns.GetColumn(i).FieldName);
        columns.SetFieldID(i, FieldID(columns.GetColumn(i).FieldName));
      }
      break;
    }
    case ctForeignKey: {
      TZYRConstraintColumns& columns = *ColumnsOf(Def);
      for (int32_t i = 0; i < columns.GetCount(); ++i) {
        if (!HasField(columns.GetColumn(i).FieldName))
          throw EZYRException::CreateFmt(11419, "Field '%s' not found", columns.GetColumn(i).FieldName);
        columns.SetFieldID(i, FieldID(columns.GetColumn(i).FieldName));
      }
      break;
    }
    case ctNotNull:
    case ctCheck: {
      const std::string name = Def.GetReference(2).Name;
      if (!HasField(name)) throw EZYRException::CreateFmt(30027, "Field '%s' not found", name);
      Def.SetReference(2, name, FieldID(name));
      break;
    }
    case ctForeignKeyAction: break;
    default: throw EZYRException(30037, "Not implemented yet");
  }
}

void TZYRBaseConstraintManager::ResolveAll() {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) ResolveConstraint(*FConstraintDefs.GetItem(i));
}

void TZYRBaseConstraintManager::NameConstraints() {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    if (!def.GetName().empty()) continue;
    std::string base;
    switch (def.GetKind()) {
      case ctForeignKey:
      case ctForeignKeyAction: base = "FOREIGN_KEY_" + std::to_string(RandomBelow(2147483647)); break;
      case ctNotNull:
        base = "$C_NotNull$" + def.GetReference(1).Name + "$" + def.GetReference(2).Name;
        break;
      case ctCheck: base = "$C_Check$" + def.GetReference(1).Name + "$" + def.GetReference(2).Name; break;
      default: throw EZYRException(30038, "Not implemented yet");
    }
    // Room for the number a clash appends.
    base = std::string(CutObjectName(base, MaxObjectNameLength - 5));
    std::string name = base;
    while (FConstraintDefs.FindByName(name) != nullptr) name = base + std::to_string(RandomBelow(65535));
    def.SetName(name);
  }
}

void TZYRBaseConstraintManager::AddIndexConstraint(const TZYRIndexDef& IndexDef) {
  if (FTableData == nullptr || FTableData->GetDatabaseData() == nullptr) return;
  TZYRDatabaseData& database = *FTableData->GetDatabaseData();
  TZYRConstraintDef* added = database.GetSQLServices().CreateIndexConstraint(IndexDef, FConstraintDefs);
  if (added == nullptr) return;
  added->SetObjectID(database.NewObjectID());
  ResolveConstraint(*added);
}

void TZYRBaseConstraintManager::DeleteIndexConstraint(int32_t IndexID) {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    if ((def.GetKind() == ctPrimaryKey || def.GetKind() == ctUnique) && def.GetReference(2).ObjectID == IndexID) {
      FConstraintDefs.Delete(i);
      return;
    }
  }
}

}  // namespace kv::engine
