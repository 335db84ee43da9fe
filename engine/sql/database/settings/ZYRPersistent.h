// TZYRPersistent: base of the settings objects a database component
// publishes. Assign copies the values of another settings object; each kind
// says which sources it takes.
#pragma once

#include <string>

#include "engine/sql/services/DatabaseError.h"

namespace kv::engine::sql {

class TZYRPersistent {
 public:
  virtual ~TZYRPersistent() = default;
  virtual void Assign(const TZYRPersistent& Source) = 0;
  // The class name used in assignment errors.
  virtual const char* GetClassName() const = 0;

 protected:
  TZYRPersistent() = default;
  TZYRPersistent(const TZYRPersistent&) = default;
  TZYRPersistent& operator=(const TZYRPersistent&) = default;

  // A source of another class, for the kinds that refuse one.
  [[noreturn]] void AssignError(const TZYRPersistent& Source) const {
    DatabaseError(std::string("Cannot assign a ") + Source.GetClassName() + " to a " + GetClassName());
  }
};

}  // namespace kv::engine::sql
