// TClassList: a process-wide list of named class references (the hash and
// cipher class lists). Entering a class again replaces its line.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kv::engine {

template <class C>
class TClassList {
 public:
  void Enter(std::string Line, const C* Class) {
    std::lock_guard guard(FLock);
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e.second == Class; });
    if (it != FEntries.end()) it->first = std::move(Line);
    else FEntries.emplace_back(std::move(Line), Class);
  }

  std::vector<std::pair<std::string, const C*>> Entries() const {
    std::lock_guard guard(FLock);
    return FEntries;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::pair<std::string, const C*>> FEntries;  // "name=..." lines in entry order
};

}  // namespace kv::engine
