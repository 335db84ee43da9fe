// Splits RTF bytes into tokens. Push-style: the input may arrive in chunks of
// any size (a BLOB stream, say) and a token may straddle two chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::ui::wp {

// Receives the tokens in input order.
class IRtfTokenSink {
 public:
  virtual ~IRtfTokenSink() = default;
  virtual void OnGroupOpen() = 0;
  virtual void OnGroupClose() = 0;
  // A control word: letters only, at most kMaxControlWordLength of them.
  virtual void OnControlWord(std::string_view Word, bool HasParam, int32_t Param) = 0;
  // A backslash and one non-letter, such as \~ or \*; \'xx arrives as OnHexByte.
  virtual void OnControlSymbol(char C) = 0;
  virtual void OnHexByte(uint8_t B) = 0;
  // Plain bytes without braces, backslashes or line ends.
  virtual void OnText(std::string_view Bytes) = 0;
  // The N bytes after \binN, in one or more pieces.
  virtual void OnBinary(std::string_view Bytes) = 0;
};

class TRtfLexer {
 public:
  explicit TRtfLexer(IRtfTokenSink& Sink) : FSink(Sink) {}
  void Feed(std::string_view Data);
  // Delivers a control word cut off by the end of the input.
  void Finish();

 private:
  enum class TState : uint8_t { Text, Escape, Word, Minus, Param, Hex1, Hex2, Binary };
  void EndWord();
  size_t FeedText(std::string_view Data, size_t I);

  IRtfTokenSink& FSink;
  TState FState = TState::Text;
  std::string FWord;            // letters of the control word being read
  bool FNegative = false;       // a '-' came before the parameter
  int64_t FParam = 0;           // the parameter so far, clamped to 32 bits
  uint8_t FHexHigh = 0;         // first digit of \'xx
  int64_t FBinaryLeft = 0;      // bytes of \binN still to pass on
};

}  // namespace kv::ui::wp
