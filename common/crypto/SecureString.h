// SecureString: bytes of a password or key kept in heap memory that is
// overwritten before it is released (also when the string grows), so that no
// copy of the secret outlives its owner. Holds bytes, not necessarily text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto/Bytes.h"

namespace kv::crypto {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    SecureWipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};

class SecureString {
 public:
  SecureString() = default;
  SecureString(std::string_view s) : FBytes(s.begin(), s.end()) {}
  SecureString(const char* s) : SecureString(std::string_view(s ? s : "")) {}
  SecureString(const std::string& s) : SecureString(std::string_view(s)) {}

  std::string_view View() const { return {FBytes.data(), FBytes.size()}; }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(FBytes.data()); }
  size_t Size() const { return FBytes.size(); }
  bool Empty() const { return FBytes.empty(); }
  void Clear() {
    SecureWipe(FBytes.data(), FBytes.size());
    FBytes.clear();
  }

  bool operator==(const SecureString& o) const { return View() == o.View(); }

 private:
  std::vector<char, WipingAllocator<char>> FBytes;  // no small-string buffer inside the object
};

}  // namespace kv::crypto
