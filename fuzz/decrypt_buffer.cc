// DecryptBuffer and the key-check block with random keys, algorithms, modes
// and blocks; encryption must round-trip.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

// Input bytes fill a TZYRCryptoInfo in a fixed order, and what is left becomes the block. The
// block is decrypted and then encrypted with the same info, which must restore it exactly, and a
// key-check block made from that info must verify against it. A mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = in.Byte() % 14;
  info.CryptoMode = in.Byte() % 5;
  info.UseInitVector = in.Byte() & 1;
  info.KeySize = in.Byte() % 60;
  const uint8_t pwLen = in.Byte() % 8;
  for (auto& k : info.Key) k = in.Byte();
  for (auto& v : info.InitVector) v = in.Byte();
  std::string pw;
  // Setting the lowest bit keeps zero bytes out of the password: 0x00 becomes 0x01.
  for (int i = 0; i < pwLen; i++) pw += static_cast<char>(in.Byte() | 1);
  info.Password = kv::crypto::SecureString(pw);
  std::vector<uint8_t> block(in.Data, in.Data + in.Size);
  try {
    std::vector<uint8_t> check(KeyCheckBlockSize);
    // A short block leaves the tail of the check block zero.
    for (size_t i = 0; i < check.size() && i < block.size(); i++) check[i] = block[i];
    (void)VerifyKeyCheckBlock(check.data(), info);
    std::vector<uint8_t> copy = block;
    DecryptBuffer(info, copy.data(), static_cast<int32_t>(copy.size()));
    EncryptBuffer(info, copy.data(), static_cast<int32_t>(copy.size()));
    if (copy != block) abort();
    CreateKeyCheckBlock(info, check.data());
    if (!VerifyKeyCheckBlock(check.data(), info)) abort();
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
