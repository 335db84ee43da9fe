// libs: kv_engine_base crypto
// Page encryption speed per engine algorithm and mode, for a 4 KiB and a
// 64 KiB page, each row followed by OpenSSL's speed for the same cipher and
// mode where OpenSSL has them (CBC and 8-bit CFB; it has no mode 0 and no
// 8-bit OFB, nor Twofish or Square).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"

namespace {

using namespace kv::engine;

const char* const kAlgorithmNames[13] = {"None", "Rijndael128", "Rijndael256", "Blowfish", "Twofish128",
                                         "Twofish256", "Square", "DES", "DES2x8", "DES2x16",
                                         "DES3x8", "DES3x16", "DES3x24"};
const char* const kModeNames[4] = {"CTS", "CBC", "CFB8", "OFB8"};

// OpenSSL's cipher for an engine algorithm and mode, or null.
const EVP_CIPHER* OpenSslCipher(int algorithm, int mode) {
  if (mode != acmCBC && mode != acmCFB) return nullptr;
  const bool cbc = mode == acmCBC;
  switch (algorithm) {
    case craRijndael_128: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_cfb8();
    case craRijndael_256: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_cfb8();
    case craBlowfish: return cbc ? EVP_bf_cbc() : nullptr;
    case craDES_Single_8: return cbc ? EVP_des_cbc() : EVP_des_cfb8();
    case craDES_Double_8: return cbc ? EVP_des_ede_cbc() : nullptr;
    case craDES_Triple_8: return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_cfb8();
    default: return nullptr;
  }
}

void EngineCrypt(benchmark::State& state, int algorithm, int mode, bool decrypt) {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = static_cast<uint8_t>(algorithm);
  info.CryptoMode = static_cast<uint8_t>(mode);
  info.Password = "benchmark password";
  std::vector<uint8_t> page(static_cast<size_t>(state.range(0)), 0x5A);
  EncryptBuffer(info, page.data(), int32_t(page.size()));  // the key schedule is built once, before timing
  for (auto _ : state) {
    decrypt ? DecryptBuffer(info, page.data(), int32_t(page.size())) : EncryptBuffer(info, page.data(), int32_t(page.size()));
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSslCrypt(benchmark::State& state, const EVP_CIPHER* cipher, bool decrypt) {
  std::vector<uint8_t> key(64, 0x11), iv(32, 0xFF), page(static_cast<size_t>(state.range(0)), 0x5A),
      out(page.size() + 64);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), decrypt ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, page.data(), int(page.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Registers engine rows and their OpenSSL neighbours in one order.
int RegisterAll() {
  OSSL_PROVIDER_load(nullptr, "default");
  const bool legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;  // Blowfish and single DES
  for (int algorithm = 1; algorithm <= 12; ++algorithm)
    for (int mode = 0; mode < 4; ++mode)
      for (bool decrypt : {false, true}) {
        const std::string name = std::string(kAlgorithmNames[algorithm]) + "/" + kModeNames[mode] +
                                 (decrypt ? "/Decrypt" : "/Encrypt");
        benchmark::RegisterBenchmark(("Engine/" + name).c_str(), EngineCrypt, algorithm, mode, decrypt)
            ->Arg(4096)
            ->Arg(65536);
        const EVP_CIPHER* cipher = OpenSslCipher(algorithm, mode);
        const bool needsLegacy = algorithm == craBlowfish || algorithm == craDES_Single_8;
        if (cipher && (legacy || !needsLegacy))
          benchmark::RegisterBenchmark(("OpenSSL/" + name).c_str(), OpenSslCrypt, cipher, decrypt)
              ->Arg(4096)
              ->Arg(65536);
      }
  return 0;
}

const int kRegistered = RegisterAll();

}  // namespace
