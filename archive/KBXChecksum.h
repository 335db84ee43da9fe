// Check values of the archive: CRC-16/ARC (CRC16) and the two checksum kinds
// of pages, headers and password blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::archive {

// CRC-16/ARC continued from Seed (the store always starts at 0), no final XOR.
uint16_t CRC16(uint16_t Seed, const void* Data, size_t Length);

// Kind 0: XOR of the Length div 4 little-endian words (a 1-3 byte tail is not
// covered); kind 1: CRC16 from 0; any other kind: 0.
uint32_t CalcChecksum(const void* Data, size_t Length, int Kind);

// Kinds 0 and 1 compare with CalcChecksum; any other kind accepts everything.
bool VerifyChecksum(const void* Data, size_t Length, int Kind, uint32_t Expected);

}  // namespace kv::archive
