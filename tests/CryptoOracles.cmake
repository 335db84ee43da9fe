# kv_crypto_oracles: the cipher and hash libraries the crypto tests compare
# against (OpenSSL, libgcrypt, Crypto++). Test-only; never linked into the product.
if(NOT TARGET kv_crypto_oracles)
  find_package(OpenSSL REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  pkg_check_modules(KV_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
  add_library(kv_crypto_oracles INTERFACE)
  target_link_libraries(kv_crypto_oracles INTERFACE OpenSSL::Crypto PkgConfig::KV_GCRYPT PkgConfig::KV_CRYPTOPP ZLIB::ZLIB)
  # The single-DES, MD4 and Blowfish calls of OpenSSL are deprecated but are what we compare with.
  target_compile_options(kv_crypto_oracles INTERFACE -Wno-deprecated-declarations)
endif()
