// 16-bit checksums shared by the engine and the archive: CRC-16/ARC (the
// reflected polynomial 0xA001) and the CCITT polynomial 0x1021 in its
// shift-in form. Neither inverts the register on entry or exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::crypto {

uint16_t Crc16ArcUpdate(uint16_t crc, const void* data, size_t size);

// Per byte: i = high byte; reg = (reg << 8) | byte; reg ^= T[i] with T the
// table of 0x1021. Two trailing zero bytes turn the register into the CRC.
uint16_t Crc16CcittShiftInUpdate(uint16_t crc, const void* data, size_t size);

}  // namespace kv::crypto
