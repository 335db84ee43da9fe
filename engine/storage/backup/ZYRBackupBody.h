// The backup body: a stream copied into chunks that are compressed and
// enciphered on their own (layout in ZYRBackupBodyFormat.h), and turned back
// into the plain bytes. The pair serves any stream-to-stream copy with those
// options; both report progress and stop when the callback cancels.
//
// The reader trusts nothing it reads: every frame's sizes are checked
// against the block size and a fixed bound before anything is allocated,
// every chunk must be there whole and decompress to exactly its stated
// length, and a failure cuts the destination back to where the output began,
// so no partial output is left behind as if it were the restored data.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

// Receives the callback data, the stream being read, a cancel flag to set
// and the progress in percent.
using TZYRBackupProgressCallback =
    std::function<void(void* CallbackData, os::TStream& Stream, bool& Cancel, double Percent)>;

// Writes Source from its current position to its end (the whole of Source
// when neither compression nor a cipher is chosen) into Dest as a body.
// Encrypted when CryptoInfo names an algorithm. Returns false when the
// callback cancelled; Dest then holds the chunks written so far, which a
// caller drops (TZYRPendingFile). Raises 11369 for a block size outside
// 1..MaxBackupBlockSize or an algorithm or mode that cannot compress, 11371
// when a chunk does not compress, and the stream and cipher errors.
bool WriteStreamCompressedEncrypted(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, uint8_t Mode,
                                    const TZYRBackupProgressCallback& Callback, void* CallbackData,
                                    os::TStream& Dest, TZYRStream& Source, int32_t BlockSize);

// Reads a body from Source's position to its end into Dest, with the block
// size, algorithm and crypto parameters it was written with (Mode is not
// needed to decompress). ExpectedSize, when not negative, is the number of
// plain bytes the body must give (the backup header's database size); a body
// that gives another number fails, so a body cut at a chunk boundary is
// found too. Returns false when the callback cancelled; Dest then holds what
// was read so far. A failure leaves Dest cut back to where the output began
// and raises: 11370 for settings no writer accepts, 11366/11367/11364 for a
// body that ends early, 11372 for frame sizes out of range, 11373/11374 for
// chunks that do not decompress to their length, 11376 for a body of another
// size than expected, and the stream and cipher errors.
bool ReadStreamCompressedEncrypted(const TZYRCryptoInfo& CryptoInfo, uint8_t Algorithm, uint8_t Mode,
                                   const TZYRBackupProgressCallback& Callback, void* CallbackData,
                                   TZYRStream& Dest, os::TStream& Source, int32_t BlockSize,
                                   int64_t ExpectedSize = -1);

}  // namespace kv::engine
