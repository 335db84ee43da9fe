// Block compression of stored files: the ten level ids, their block sizes and
// the buffer operations over zlib, bzip2 and the PPM coder (variant G).
#pragma once

#include <cstdint>
#include <vector>

#include "archive/KBXFormat.h"

namespace kv::archive {

class TKBXCoders;

// Uncompressed bytes per block for a level; 1,048,576 for an invalid id.
int32_t GetCompressionBlockSize(uint8_t LevelId);

// Compresses Size bytes into Output (replaced) and stores the compressed
// length in Header.CompressedSize (0 first). True when that length is above 0.
// Coders, when given, are the coders to reuse (the bytes do not depend on
// them); else the block is coded by coders of its own.
bool KBXCompressBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                       uint8_t LevelId, TKBXBlockHeader& Header, TKBXCoders* Coders = nullptr);

// Decompresses a block. OutSize enters as the block's stated uncompressed
// size and leaves as the bytes produced; output never exceeds the stated size
// (a stream that wants more fails). True when OutSize ends above 0.
bool KBXDecompressBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                         uint8_t LevelId, int32_t& OutSize, TKBXCoders* Coders = nullptr);

// Decodes a stored block with header H into Data and checks its size and
// CRC; raises "TKBXAdvancedFileStream.LoadBlock - ..." errors when it fails.
void KBXUnpackBlock(const uint8_t* Packed, const TKBXBlockHeader& H, uint8_t LevelId,
                    std::vector<uint8_t>& Data, TKBXCoders& Coders);

}  // namespace kv::archive
