// TZYRDatabaseDataRegistry: the open databases of the process, found by a key
// the session layer makes (device and inode for a disk file, never the
// spelling of its path; "MEMORY" and "TEMP" for the others). It does not own
// the database data objects; one leaves it when it is destroyed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/os/CriticalSection.h"

namespace kv::engine {

class TZYRDatabaseData;

class TZYRDatabaseDataRegistry {
 public:
  // Enters Data under Key and tells Data where it is registered.
  void Add(const std::string& Key, TZYRDatabaseData& Data);
  // Nil when no database is registered under Key.
  TZYRDatabaseData* Find(const std::string& Key);
  // Nothing when Data is not registered.
  void Remove(TZYRDatabaseData& Data) noexcept;
  int Count();

  // The key of a database file: its device and inode ("<dev>:<ino>"), so
  // that two spellings of one file (links, "..", relative paths) find one
  // database data object; empty when the file cannot be examined.
  static std::string KeyOfFile(const std::string& Path);

  // The registry's lock, taken before any database lock.
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

 private:
  os::CriticalSection FLock;
  std::vector<std::pair<std::string, TZYRDatabaseData*>> FItems;  // not owned
};

}  // namespace kv::engine
