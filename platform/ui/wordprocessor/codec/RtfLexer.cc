/*
 * Runs a byte-driven state machine whose progress sits in members, so Feed can stop after any byte
 * and continue with the next chunk. Several states judge a byte without consuming it: they change
 * FState, leave the index alone, and the next turn reads the same byte again. A control word is
 * complete only when the byte after it is seen, so Finish must follow the last Feed. The sink is
 * called at once with views of the chunk or of FWord, which it must copy to keep.
 */
#include "platform/ui/wordprocessor/codec/RtfLexer.h"

#include <algorithm>
#include <limits>

#include "platform/ui/wordprocessor/codec/RtfLimits.h"

namespace kv::ui::wp {
namespace {

bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

// The caller has ruled out a delimiter at I, so at least one byte is taken and Feed moves on. A
// run split by a chunk end arrives as several OnText calls.
size_t TRtfLexer::FeedText(std::string_view Data, size_t I) {
  const size_t Start = I;
  while (I < Data.size()) {
    const char C = Data[I];
    if (C == '\\' || C == '{' || C == '}' || C == '\r' || C == '\n') break;
    I++;
  }
  if (I > Start) FSink.OnText(Data.substr(Start, I - Start));
  return I;
}

void TRtfLexer::EndWord() {
  const bool HasParam = FState == TState::Param;
  const auto Param = static_cast<int32_t>(FNegative ? -FParam : FParam);
  FState = TState::Text;
  FSink.OnControlWord(FWord, HasParam, Param);
  // The switch to Binary comes after the sink has seen the word. \bin with no number, zero or a
  // negative one leaves the state at Text.
  if (FWord == "bin" && HasParam && Param > 0) {
    FBinaryLeft = Param;
    FState = TState::Binary;
  }
}

void TRtfLexer::Feed(std::string_view Data) {
  size_t I = 0;
  while (I < Data.size()) {
    const char C = Data[I];
    switch (FState) {
      case TState::Text:
        if (C == '\\') {
          FState = TState::Escape;
          I++;
        } else if (C == '{') {
          FSink.OnGroupOpen();
          I++;
        } else if (C == '}') {
          FSink.OnGroupClose();
          I++;
        } else if (C == '\r' || C == '\n') {
          I++;
        } else {
          I = FeedText(Data, I);
        }
        break;
      case TState::Escape:
        I++;
        if (IsLetter(C)) {
          FWord.assign(1, C);
          FNegative = false;
          FParam = 0;
          FState = TState::Word;
        } else if (C == '\'') {
          FState = TState::Hex1;
        } else if (C == '\r' || C == '\n') {
          FState = TState::Text;  // a backslash before a line end is \par
          FSink.OnControlWord("par", false, 0);
        } else {
          FState = TState::Text;
          FSink.OnControlSymbol(C);
        }
        break;
      case TState::Word:
        if (IsLetter(C)) {
          // Letters past the limit are still consumed; otherwise the rest of a long word would
          // come out as text.
          if (FWord.size() < static_cast<size_t>(kMaxControlWordLength)) FWord.push_back(C);
          I++;
        } else if (C == '-') {
          FState = TState::Minus;
          I++;
        } else if (IsDigit(C)) {
          FState = TState::Param;
        } else {
          // One space ends the word and belongs to it; a second space is text. Any other byte
          // stays in the input and is read again.
          if (C == ' ') I++;
          EndWord();
        }
        break;
      case TState::Minus:
        if (IsDigit(C)) {
          FNegative = true;
          FState = TState::Param;
        } else {
          // "\word-x": the word has no parameter and the '-' is text.
          FState = TState::Word;
          EndWord();
          if (FState == TState::Text) FSink.OnText("-");
        }
        break;
      case TState::Param:
        if (IsDigit(C)) {
          constexpr int64_t Max = std::numeric_limits<int32_t>::max();
          FParam = FParam * 10 + (C - '0');
          // Clamping after each digit keeps the next multiplication within 64 bits, and the
          // negated value fits 32 bits. "99999999999" gives 2147483647.
          if (FParam > Max) FParam = Max;
          I++;
        } else {
          if (C == ' ') I++;
          EndWord();
        }
        break;
      case TState::Hex1:
        if (HexValue(C) < 0) {
          FState = TState::Text;  // a broken \' is dropped; C is read again as text
        } else {
          FHexHigh = static_cast<uint8_t>(HexValue(C));
          FState = TState::Hex2;
          I++;
        }
        break;
      case TState::Hex2:
        FState = TState::Text;
        if (HexValue(C) >= 0) {
          // \'e9 gives 14 * 16 + 9 = 233.
          FSink.OnHexByte(static_cast<uint8_t>(FHexHigh * 16 + HexValue(C)));
          I++;
        } else {
          // With one digit, that digit is the byte: \'4x delivers 0x04 and x is read again as
          // text.
          FSink.OnHexByte(FHexHigh);
        }
        break;
      case TState::Binary: {
        // Takes what this chunk holds: with \bin10 and 4 bytes left, 4 go out now and 6 wait for
        // the next Feed. Braces and backslashes among them are data.
        const size_t Take = static_cast<size_t>(
            std::min<int64_t>(FBinaryLeft, static_cast<int64_t>(Data.size() - I)));
        FSink.OnBinary(Data.substr(I, Take));
        I += Take;
        FBinaryLeft -= static_cast<int64_t>(Take);
        if (FBinaryLeft == 0) FState = TState::Text;
        break;
      }
    }
  }
}

void TRtfLexer::Finish() {
  if (FState == TState::Word || FState == TState::Param) EndWord();
  if (FState == TState::Minus) {
    FState = TState::Word;
    EndWord();
  }
  // Set last, because EndWord may have entered Binary for a final \binN. A lone backslash or half
  // of a \'xx is dropped here.
  FState = TState::Text;
}

}  // namespace kv::ui::wp
