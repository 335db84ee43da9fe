// The 172-byte password block: a random 32-byte master key sealed with the
// password, the CRC-16 of that key, and an optional recovery question sealed
// with the QuestionSealKey setting. The password itself is never stored: the
// block's password-copy area always stays zero.
#pragma once

#include <string>

#include "archive/KBXFormat.h"

namespace kv::archive {

// The key that seals recovery questions; a setting whose default is the
// archive format's built-in value.
const std::string& QuestionSealKey();
void SetQuestionSealKey(const std::string& Key);

// Fills Block. MasterKey, when given, is the 32-byte key to keep (a question
// change); otherwise a new one is drawn from the system's random source.
// Refuses a password over 32 and a question over 100 bytes before touching Block.
void MakePasswordBlock(TKBXPasswordBlock& Block, const std::string& Password,
                       const std::string& Question, const std::string& Answer,
                       const uint8_t* MasterKey = nullptr);

// True when Password unseals a master key whose CRC-16 matches; PageKey then
// receives the 33-byte page key string (key + NUL). An empty password gives
// false and leaves PageKey alone.
bool CheckPassword(const TKBXPasswordBlock& Block, const std::string& Password,
                   std::string& PageKey);

// The block with its unused parts as a writer leaves them: the password copy
// and its check zero, and the question area
// zero unless it unseals to a question (text, then zeros). Damage there is
// dropped and each part found damaged is named in Damage (empty for a sound
// block); the sealed master key and its check are kept as they are.
TKBXPasswordBlock SoundPasswordBlock(const TKBXPasswordBlock& Block, std::string& Damage);

}  // namespace kv::archive
