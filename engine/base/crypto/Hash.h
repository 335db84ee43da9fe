// THash: base of the toolkit's message digests and checksums, all with one
// interface (Start, Update, Finish, Digest), usable as protections that feed
// or scramble data; and the process-wide list of hash classes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/crypto/Protection.h"

namespace kv::engine {

class THash;

// A hash class as the toolkit refers to it (cipher key derivation, the class
// list): its names, digest length and a way to create an object of it.
struct THashClass {
  const char* ClassName;
  const char* DisplayName;  // list name, or null for classes not listed
  const char* Kind;         // "Hash" or "Checksum"
  int32_t DigestSize;
  std::unique_ptr<THash> (*Create)(std::shared_ptr<TProtection> Linked);
};

class THash : public TProtection {
 public:
  static const THashClass ClassInfo;
  using TProtection::TProtection;

  virtual const THashClass& Class() const { return ClassInfo; }
  int32_t DigestSize() const { return Class().DigestSize; }

  virtual void Start();
  virtual void Update(const void* Data, int32_t Size);
  virtual void Finish();
  // The digest bytes held by the object (DigestSize of them), valid after Finish.
  virtual uint8_t* Digest() { return nullptr; }

  void BeginCoding(TCodeAction Action) override;
  void EndCoding(TCodeAction Action) override;
  int32_t ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) override;

 protected:
  // Tells a linked MAC that the hash started or finished; any other linked
  // protection scrambles the finished digest.
  void NotifyLinkedOfHash(bool Finished);
};

// The descriptor of hash class T.
template <class T>
constexpr THashClass MakeHashClass(const char* ClassName, const char* DisplayName, const char* Kind,
                                   int32_t DigestSize) {
  return {ClassName, DisplayName, Kind, DigestSize, [](std::shared_ptr<TProtection> Linked) -> std::unique_ptr<THash> {
            return std::make_unique<T>(std::move(Linked));
          }};
}

// Creates a hash object of class C (C's own Create).
inline std::unique_ptr<THash> CreateHash(const THashClass& C, std::shared_ptr<TProtection> Linked = nullptr) {
  return C.Create(std::move(Linked));
}

// The process-wide hash class list: "DisplayName=Kind" lines with their
// classes, filled at first use in the toolkit's order; entering a class
// again replaces its line.
void RegisterHashClass(const THashClass& C);
std::vector<std::pair<std::string, const THashClass*>> HashClassList();

}  // namespace kv::engine
