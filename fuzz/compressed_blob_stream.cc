// A compressed BLOB stream opened over random base bytes with random
// settings, then read, seeked, written and cut at random.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  TZYRCompressedStreamSettings s;
  // The ranges reach past sensible settings on purpose: the block size runs from -10 to 69989, the
  // block count from -2 to 37, and the uncompressed size can be negative.
  s.BlockSize = static_cast<int32_t>(in.U32() % 70000) - 10;
  s.BlockCount = static_cast<int32_t>(in.U32() % 40) - 2;
  s.UncompressedSize = static_cast<int32_t>(in.U32()) % 2000000;
  s.StartPosition = in.Byte() % 24;
  s.CompressionAlgorithm = in.Byte() % 5;
  s.CompressionMode = in.Byte() % 11;
  // Half the remaining input, rounded up, becomes the base and the rest drives the operations: 7
  // bytes split into 4 and 3.
  const size_t baseLen = in.Size / 2 + in.Size % 2;
  TZYRMemoryStream base;
  base.Write(in.Data, static_cast<int64_t>(baseLen));
  in.Data += baseLen, in.Size -= baseLen;
  try {
    TZYRCompressedBLOBStream blob(base, false, s);
    std::vector<uint8_t> buf(70000);
    // Growth costs a compression per block; bound it so tiny blocks stay quick.
    const int64_t grow = 64 * std::max<int64_t>(s.BlockSize, 64);
    while (in.Size > 0) {
      const uint8_t op = in.Byte() % 5;
      const int64_t arg = static_cast<int32_t>(in.U32()) % 300000;
      // An error ends only this operation; the size check below runs after failed operations too.
      try {
        switch (op) {
          case 0: {
            // The remainder keeps the length between 0 and 69999, inside buf, for either sign of
            // arg.
            const int64_t n = blob.Read(buf.data(), arg < 0 ? -arg % 70000 : arg % 70000);
            if (n < 0 || n > 70000) abort();
            break;
          }
          case 1: blob.Seek(arg, in.Byte() % 3); break;
          // An earlier seek may have gone far past the end, so the position is pulled back before
          // writing, or the gap would escape the growth limit.
          case 2: blob.Seek(std::min(blob.Position(), blob.Size() + grow), 0);
                  blob.Write(buf.data(), (arg < 0 ? -arg : arg) % std::min<int64_t>(70000, grow)); break;
          // Only the upper side is limited, so negative sizes reach SetSize.
          case 3: blob.SetSize(std::min(arg, blob.Size() + grow)); break;
          case 4: blob.Seek(0, 0); break;
        }
      } KV_FUZZ_EXPECTED_ERRORS
      if (blob.Size() < 0 || blob.Settings().UncompressedSize != blob.Size()) abort();
    }
    // What the caller would store must open again to the same bytes.
    if (s.CompressionAlgorithm != 0 && s.CompressionAlgorithm <= 3) {
      // Opened with the blob's current settings, not s, because the operations may have changed
      // the size and blocks.
      TZYRCompressedBLOBStream again(base, false, blob.Settings());
      if (again.Size() != blob.Size()) abort();
      std::vector<uint8_t> x(static_cast<size_t>(blob.Size())), y(x.size());
      // The operations can leave the position anywhere, so the blob is rewound before the full
      // comparison.
      blob.Seek(0, 0);
      if (blob.Read(x.data(), blob.Size()) != blob.Size() || again.Read(y.data(), blob.Size()) != blob.Size() || x != y)
        abort();
    }
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
