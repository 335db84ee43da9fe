/*
 * Hands out sequence values and files each one in the calling session under the sequence's name,
 * which is where GetLastValue looks it up, so a session has to step a sequence before it can ask
 * for its last value. Each lookup by id fails with its own error number, which tells the calls
 * apart.
 */
#include "engine/storage/managers/ZYRBaseSequenceManager.h"

#include <random>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRBaseSession.h"

namespace kv::engine {

namespace {

// Bound must be at least 1. The generator is seeded once per thread, so concurrent callers need no
// lock.
int32_t RandomBelow(int32_t Bound) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, Bound - 1)(generator);
}

}  // namespace

TZYRBaseSequenceManager::TZYRBaseSequenceManager(TZYRDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

TZYRBaseSequenceManager::~TZYRBaseSequenceManager() = default;

TZYRSequenceDef* TZYRBaseSequenceManager::Find(int32_t ID) const { return FSequenceDefs.FindByObjectID(ID); }

TZYRSequenceDef& TZYRBaseSequenceManager::GetSequence(int32_t ID) {
  TZYRSequenceDef* s = Find(ID);
  if (s == nullptr) throw EZYRException::CreateFmt(30013, "Sequence #%d not found", ID);
  return *s;
}

// A missing sequence raises before the session is touched, and the session learns the value only
// after the step succeeded.
int64_t TZYRBaseSequenceManager::GetNextValue(TZYRBaseSession& Session, int32_t ID) {
  TZYRSequenceDef* s = Find(ID);
  if (s == nullptr) throw EZYRException::CreateFmt(30010, "Sequence #%d not found", ID);
  const int64_t v = s->GetNextValue();
  Session.SetSequenceValue(s->GetName(), v);
  return v;
}

int64_t TZYRBaseSequenceManager::GetLastValue(TZYRBaseSession& Session, int32_t ID) {
  TZYRSequenceDef* s = Find(ID);
  if (s == nullptr) throw EZYRException::CreateFmt(30011, "Sequence #%d not found", ID);
  // The cast gives null both when the session has nothing under that name and when the object
  // there is of another kind; either way 30012 is raised.
  auto* value = dynamic_cast<TZYRSessionNamedObjectSequenceValue*>(Session.FindNamedObject(s->GetName()));
  if (value == nullptr)
    throw EZYRException::CreateFmt(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                                   s->GetName());
  return value->GetValue();
}

std::string TZYRBaseSequenceManager::MakeSequenceName(bool AutoInc, std::string_view FieldName,
                                                      std::string_view TableName) const {
  std::string base = "$";
  base += AutoInc ? "S_Autoinc" : "S_Linked";
  base += "$";
  base += TableName;
  base += "$";
  base += FieldName;
  // A definition holds at most MaxObjectNameLength bytes: the base is cut so
  // that a numbered variant still fits.
  base = std::string(CutObjectName(base, MaxObjectNameLength - 5));
  // Each retry numbers the uncut base again, so the name never grows past five added digits. The
  // name is not reserved: it stays free only until some definition takes it.
  std::string name = base;
  while (FSequenceDefs.FindByName(name) != nullptr) name = base + std::to_string(RandomBelow(65535));
  return name;
}

}  // namespace kv::engine
