/*
 * Builds, checks and tidies the block that holds a master key sealed under the password. Making a
 * block stores the plain key's checksum beside the sealed key; checking unseals a copy and
 * compares it with that checksum, so no stored password is needed. The optional question is sealed
 * under a separate process-wide key, which must be the same when a block is made and when
 * SoundPasswordBlock examines it.
 */
#include "archive/KBXPasswordBlock.h"

#include <algorithm>
#include <cstring>

#include "archive/KBXChecksum.h"
#include "archive/KBXCipher.h"
#include "archive/KBXException.h"
#include "archive/KBXRandom.h"

namespace kv::archive {

namespace {

std::string& QuestionKeySetting() {
  static std::string key = "Kp7!mZ#w2Rq&v9Lxe";
  return key;
}

void Seal(uint8_t* data, size_t length, const std::string& key) {
  TCipher_Rijndael cipher(key);
  cipher.EncryptBuffer(data, data, length);
}

}  // namespace

const std::string& QuestionSealKey() { return QuestionKeySetting(); }
void SetQuestionSealKey(const std::string& Key) { QuestionKeySetting() = Key; }

void MakePasswordBlock(TKBXPasswordBlock& Block, const std::string& Password,
                       const std::string& Question, const std::string& Answer,
                       const uint8_t* MasterKey) {
  if (Password.size() > size_t(kMaxPasswordLength))
    throw EKBXException("Password length should be shorter then " +
                             std::to_string(kMaxPasswordLength));
  if (Question.size() > size_t(kMaxQuestionLength))
    throw EKBXException("Question length should be shorter then " +
                             std::to_string(kMaxQuestionLength));
  std::array<uint8_t, kMasterKeySize> key;
  if (MasterKey != nullptr)
    std::memcpy(key.data(), MasterKey, key.size());
  else
    KBXFillRandomBuffer(key.data(), key.size());
  Block.fill(0);
  // Taken over the plain key, so it must come before Seal, which overwrites key in place.
  StoreLE32(Block.data() + kPbMasterKeyCRC, CalcChecksum(key.data(), key.size(), 1));
  // Sealed before it enters the block, so a failed sealing leaves no plain key there.
  try {
    Seal(key.data(), key.size(), Password);
  } catch (...) {
    std::fill(key.begin(), key.end(), 0);
    throw;
  }
  std::memcpy(Block.data() + kPbMasterKey, key.data(), key.size());
  // A question without an answer, or the reverse, is not stored, and the question area stays zero.
  if (!Question.empty() && !Answer.empty()) {
    // The question is kept for the user to read back; the password copy that the
    // answer would unseal is never written, so its area and check stay zero.
    std::memcpy(Block.data() + kPbQuestion, Question.data(), Question.size());
    // Seals all 100 bytes, zero padding included, so that unsealing gives the text followed by
    // zeros, the form SoundPasswordBlock looks for.
    Seal(Block.data() + kPbQuestion, kMaxQuestionLength, QuestionSealKey());
  }
}

// PageKey is replaced even when the checksum differs, so callers must go by the result before
// using it.
bool CheckPassword(const TKBXPasswordBlock& Block, const std::string& Password,
                   std::string& PageKey) {
  if (Password.empty()) return false;
  std::string key(reinterpret_cast<const char*>(Block.data() + kPbMasterKey), kMasterKeySize);
  TCipher_Rijndael cipher(Password);
  uint8_t* p = reinterpret_cast<uint8_t*>(key.data());
  cipher.DecryptBuffer(p, p, kMasterKeySize);
  bool ok = CalcChecksum(p, kMasterKeySize, 1) == LoadLE32(Block.data() + kPbMasterKeyCRC);
  key.push_back('\0');
  PageKey = std::move(key);
  return ok;
}

TKBXPasswordBlock SoundPasswordBlock(const TKBXPasswordBlock& Block, std::string& Damage) {
  Damage.clear();
  TKBXPasswordBlock sound = Block;
  // Zeroes a range and names it in Damage; a range that is already zero is not reported.
  auto clear = [&](int From, int To, const char* What) {
    if (std::all_of(sound.begin() + From, sound.begin() + To, [](uint8_t b) { return b == 0; })) return;
    std::fill(sound.begin() + From, sound.begin() + To, 0);
    Damage += std::string(Damage.empty() ? "" : ", ") + What;
  };
  clear(kPbPasswordCopy, kPbPasswordCopy + kMasterKeySize, "the password copy area");
  clear(kPbPasswordCopyCRC, kPbPasswordCopyCRC + 4, "the password copy check");
  uint8_t* question = sound.data() + kPbQuestion;
  if (std::any_of(question, question + kMaxQuestionLength, [](uint8_t b) { return b != 0; })) {
    std::array<uint8_t, kMaxQuestionLength> text;
    TCipher_Rijndael cipher(QuestionSealKey());
    cipher.DecryptBuffer(question, text.data(), text.size());
    const auto end = std::find(text.begin(), text.end(), uint8_t(0));
    // The text must be non-empty, without control bytes, and followed only by zeros; bytes from
    // 0x80 up pass, so UTF-8 text is accepted. A full 100-byte question has no zero: end is then
    // text.end() and the empty tail passes.
    const bool holds = end != text.begin() && std::all_of(end, text.end(), [](uint8_t b) { return b == 0; }) &&
                       std::all_of(text.begin(), end, [](uint8_t b) { return b >= 0x20 && b != 0x7F; });
    if (!holds) clear(kPbQuestion, kPbQuestion + kMaxQuestionLength, "the recovery question (lost)");
  }
  return sound;
}

}  // namespace kv::archive
