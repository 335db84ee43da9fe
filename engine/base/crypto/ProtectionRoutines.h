// Buffer, word, text, seeding and checksum routines shared by the engine's
// cipher, hash and random toolkit and its crypto glue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::engine {

// Dest[i] = A[i] xor B[i]; Dest may equal A or B.
void XorBuffers(const void* A, const void* B, int32_t Count, void* Dest);
// 0 when equal (always for Count 0), else the difference of the first differing pair.
int32_t CompareBytes(const void* A, const void* B, int32_t Count);

uint32_t RotateLeft32(uint32_t Value, int32_t Bits);
uint32_t RotateRight32(uint32_t Value, int32_t Bits);
uint32_t SwapBytes32(uint32_t Value);
// Count words, from the last to the first; Source may equal Dest.
void SwapBytes32Buffer(const void* Source, void* Dest, int32_t Count);

// Pieces of Width characters, CR LF after every full piece; the text as it is
// when Width <= 0 or Width >= its length.
std::string InsertLineBreaks(std::string_view Text, int32_t Width);
std::string RemoveLineBreaks(std::string_view Text);

// The congruential byte scrambler; a null buffer or Count <= 0 returns State.
uint32_t LcgScrambleBuffer(uint32_t State, void* Buffer, int32_t Count);
uint32_t TimeSeed();

// CRC-32 (reflected 0xEDB88320) and CRC-16/ARC updates without inversion;
// a null pointer or Count <= 0 returns Crc.
uint32_t CRC32Update(uint32_t Crc, const void* Data, int32_t Count);
uint16_t CRC16Update(uint16_t Crc, const void* Data, int32_t Count);

}  // namespace kv::engine
