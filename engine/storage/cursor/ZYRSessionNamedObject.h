// Objects a session keeps by name for as long as it exists: for now the last
// value each sequence gave in the session, which GetLastAutoIncValue reads back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::engine {

class TZYRSessionNamedObject {
 public:
  explicit TZYRSessionNamedObject(std::string Name) : FName(std::move(Name)) {}
  virtual ~TZYRSessionNamedObject() = default;
  const std::string& GetName() const { return FName; }

 private:
  std::string FName;
};

class TZYRSessionNamedObjectSequenceValue : public TZYRSessionNamedObject {
 public:
  explicit TZYRSessionNamedObjectSequenceValue(std::string Name, int64_t Value = 0)
      : TZYRSessionNamedObject(std::move(Name)), FValue(Value) {}
  int64_t GetValue() const { return FValue; }
  void SetValue(int64_t V) { FValue = V; }

 private:
  int64_t FValue;  // the last value the sequence gave in this session
};

// The session's named objects, owned, in the order they were added.
using TZYRSessionNamedObjectList = std::vector<std::unique_ptr<TZYRSessionNamedObject>>;

}  // namespace kv::engine
