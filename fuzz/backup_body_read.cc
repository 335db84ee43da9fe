// The backup body reader over random bodies, and over bodies written from
// random bytes and then damaged at a random place (flipped, cut or grown).
// A read either gives back exactly the bytes written (or, for a random body,
// the expected size when one is given) or fails with an engine error and
// leaves the destination as it was before the read.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/backup/ZYRBackupBody.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

std::vector<uint8_t> Contents(TZYRMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t flags = in.Byte();
  const uint8_t algorithm = in.Byte() % 4;
  const uint8_t mode = algorithm == caZLIB ? in.Byte() % 10 : 1 + in.Byte() % 2;
  TZYRCryptoInfo crypto;
  if (flags & 1) {
    crypto.CryptoAlgorithm = (flags & 2) ? craRijndael_128 : craBlowfish;
    crypto.CryptoMode = (flags >> 2) % 4;
    crypto.Password = "fuzz";
  }
  const int32_t blockSize = 1 + static_cast<int32_t>(in.U32() % 20000);
  const bool written = flags & 16;
  const uint32_t where = in.U32();
  const uint8_t damage = in.Byte() % 4;  // none, flip, cut, grow

  TZYRMemoryStream body;
  std::vector<uint8_t> plain(in.Data, in.Data + in.Size);
  if (written) {
    TZYRMemoryStream source;
    FillStream(source, in.Data, in.Size);
    if (!WriteStreamCompressedEncrypted(crypto, algorithm, mode, nullptr, nullptr, body, source, blockSize)) abort();
    if (body.Size() > 0 && damage == 1) body.Memory()[where % body.Size()] ^= uint8_t(1 + (where >> 24) % 255);
    if (damage == 2) body.SetSize(body.Size() > 0 ? where % body.Size() : 0);
    if (damage == 3) {
      body.Seek(0, 2);
      body.Write(&where, 1 + where % 4);
    }
  } else {
    FillStream(body, in.Data, in.Size);
  }
  body.Seek(0, 0);
  const int64_t expected = written ? static_cast<int64_t>(plain.size()) : (flags & 32) ? where % 100000 : -1;

  TZYRMemoryStream out;
  const uint8_t before[3] = {'o', 'l', 'd'};
  out.Write(before, 3);
  try {
    if (!ReadStreamCompressedEncrypted(crypto, algorithm, mode, nullptr, nullptr, out, body, blockSize, expected))
      abort();  // nobody cancelled
    std::vector<uint8_t> got = Contents(out);
    // The unframed copy replaces the destination; the chunked paths append.
    if (!(algorithm == caNone && crypto.CryptoAlgorithm == craNone)) got.erase(got.begin(), got.begin() + 3);
    if (expected >= 0 && static_cast<int64_t>(got.size()) != expected) abort();
    // Undamaged bodies come back whole; the unframed and PPM bodies carry no
    // check, so damage to them may only change the bytes.
    if (written && damage == 0 && got != plain) abort();
    if (written && algorithm != caNone && algorithm != caPPM && crypto.CryptoAlgorithm == craNone && got != plain)
      abort();
  } catch (const EZYRException&) {
    if (Contents(out) != std::vector<uint8_t>(before, before + 3) &&
        !(algorithm == caNone && crypto.CryptoAlgorithm == craNone && out.Size() == 0))
      abort();
  }
  return 0;
}
