/*
 * Holds pairs of key and pointer under one lock and searches them in turn; Add and Remove also set
 * and clear the link a database data object keeps to its registry.
 */
#include "engine/storage/database/ZYRDatabaseDataRegistry.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "engine/storage/database/ZYRDatabaseData.h"

namespace kv::engine {

void TZYRDatabaseDataRegistry::Add(const std::string& Key, TZYRDatabaseData& Data) {
  std::lock_guard guard(FLock);
  // A repeated key is not refused; Find answers the entry added first.
  FItems.emplace_back(Key, &Data);
  Data.SetRegistry(this);
}

TZYRDatabaseData* TZYRDatabaseDataRegistry::Find(const std::string& Key) {
  std::lock_guard guard(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](auto& i) { return i.first == Key; });
  return it == FItems.end() ? nullptr : it->second;
}

void TZYRDatabaseDataRegistry::Remove(TZYRDatabaseData& Data) noexcept {
  std::lock_guard guard(FLock);
  std::erase_if(FItems, [&](auto& i) { return i.second == &Data; });
  // A link to another registry is left alone.
  if (Data.GetRegistry() == this) Data.SetRegistry(nullptr);
}

std::string TZYRDatabaseDataRegistry::KeyOfFile(const std::string& Path) {
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) return {};
  // Device 2049 and inode 77 give "2049:77"; without the colon, 1 and 23 would match 12 and 3.
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

int TZYRDatabaseDataRegistry::Count() {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

}  // namespace kv::engine
