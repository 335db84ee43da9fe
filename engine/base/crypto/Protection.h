// TProtection: base of the engine's ciphers, hashes and random generators. An
// object understands the coding actions below, transforms blocks of bytes in
// ProcessBlock, and may pass every step on to a linked protection, which it
// keeps alive while linked.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kv::os {
class TStream;
}

namespace kv::engine {

enum TCodeAction : uint8_t {
  actEncode = 0,     // transform (encrypt)
  actDecode = 1,     // reverse the transform
  actScramble = 2,   // make data unrecognisable, one way
  actCalculate = 3,  // read data only (feed a hash)
  actWipe = 4,       // scramble with fresh time-based randomness
};

// Set of actions, bit N = action N.
using TCodeActions = uint8_t;
constexpr TCodeActions AllCodeActions = 31;
constexpr bool HasAction(TCodeActions Set, TCodeAction A) { return (Set >> A) & 1; }

class EProtection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The silent abort: ends an operation without a message for the user.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TProtection {
 public:
  explicit TProtection(std::shared_ptr<TProtection> Linked = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  virtual void BeginCoding(TCodeAction Action);
  virtual void EndCoding(TCodeAction Action);
  // Transforms Size bytes in place; the base forwards to the linked protection.
  virtual int32_t ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action);
  // Size < 0: the whole source from position 0; otherwise Size bytes from the
  // current positions. Dest may be the source or null (= source).
  virtual void ProcessStream(os::TStream* Source, os::TStream* Dest, int64_t Size, TCodeAction Action);
  // An empty DestName (and not actCalculate), or the source's own name,
  // processes the file in place.
  virtual void ProcessFile(const std::string& SourceName, const std::string& DestName, TCodeAction Action);
  // actDecode takes text in format FormatId and returns raw bytes; the other
  // actions take raw bytes and return text in that format.
  virtual std::string ProcessText(const std::string& Text, TCodeAction Action, int32_t FormatId);
  virtual int32_t ProcessBuffer(void* Buffer, int32_t Size, TCodeAction Action);

  const std::shared_ptr<TProtection>& LinkedProtection() const { return FLinkedProtection; }
  // Refuses a link that would make the chain reach this object again.
  void SetLinkedProtection(std::shared_ptr<TProtection> Value);

  TCodeActions EnabledActions = AllCodeActions;  // actions ProcessBlock transforms for

 private:
  std::shared_ptr<TProtection> FLinkedProtection;  // also passed every coding step
};

}  // namespace kv::engine
