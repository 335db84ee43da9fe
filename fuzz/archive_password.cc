// CheckPassword on a random 172-byte password block: no crash, and a success
// hands back a 33-byte page key.
#include <cstdlib>

#include "archive/KBXPasswordBlock.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv::archive;
  if (size < kPasswordBlockSize) return 0;
  TKBXPasswordBlock block;
  std::memcpy(block.data(), data, kPasswordBlockSize);
  std::string password(reinterpret_cast<const char*>(data + kPasswordBlockSize),
                       size - kPasswordBlockSize);
  std::string key;
  try {
    if (CheckPassword(block, password, key) && key.size() != size_t(kPageKeyLength)) abort();
  }
  KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
