// The backup file's header and name block reader over random files, and over
// headers written from random names and then damaged at a random place
// (flipped, cut or grown). A read either fails with the reader's errors or
// gives sizes that hold together: the names fill the name block exactly and
// the block lies inside the file; an undamaged header reads back as written.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/sql/database/ZYRBackupFormat.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;
using namespace kv::engine::sql;

namespace {

// Names cut from the input: a length byte, then that many bytes, until it ends.
TZYRBackupNames NamesFrom(FuzzInput& in) {
  TZYRBackupNames names;
  names.Description.resize(in.Byte() % 64);
  for (char& c : names.Description) c = char(in.Byte());
  while (in.Size > 0) {
    std::string name(in.Byte() % 32, '\0');
    for (char& c : name) c = char(in.Byte());
    names.TableNames.push_back(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t flags = in.Byte();
  TZYRCryptoInfo crypto;
  if (flags & 1) {
    crypto.CryptoAlgorithm = (flags & 2) ? craRijndael_128 : craBlowfish;
    crypto.CryptoMode = (flags >> 2) % 4;
    crypto.Password = "fuzz";
  }
  const bool written = flags & 16;
  const uint32_t where = in.U32();
  const uint8_t damage = in.Byte() % 4;  // none, flip, cut, grow

  TZYRMemoryStream file;
  TZYRBackupNames names;
  TZYRBackupHeader header;
  if (written) {
    header.BlockSize = 1 + int32_t(where % 100000);
    header.CompressionAlgorithm = uint8_t(where >> 24) % 4;
    header.CompressionMode = 1;
    CreateKeyCheckBlock(crypto, header.KeyCheck.data());
    header.BackupTime = 46000.5;
    names = NamesFrom(in);
    WriteBackupHeader(file, header, names, crypto);
    if (damage == 1) file.Memory()[where % file.Size()] ^= uint8_t(1 + (where >> 8) % 255);
    if (damage == 2) file.SetSize(where % file.Size());
    if (damage == 3) {
      file.Seek(0, 2);
      file.Write(&where, 1 + where % 4);
    }
  } else {
    FillStream(file, in.Data, in.Size);
  }

  try {
    const TZYRBackupHeader h = ReadBackupHeader(file, crypto);
    if (file.Position() != BackupHeaderSize) abort();
    const TZYRBackupNames got = ReadBackupNameBlock(file, h, crypto);
    int64_t block = int64_t(got.Description.size());
    for (const std::string& n : got.TableNames) block += 4 + int64_t(n.size());
    if (block != h.NameBlockSize || int64_t(got.Description.size()) != h.DescriptionLength ||
        int64_t(got.TableNames.size()) != h.TableCount || file.Position() != BackupHeaderSize + block ||
        file.Position() > file.Size() || h.BlockSize < 1 || h.CompressionAlgorithm > 3 || h.DatabaseSize < 0)
      abort();
    if (written && damage == 0 &&
        (got.Description != names.Description || got.TableNames != names.TableNames ||
         h.BlockSize != header.BlockSize || h.BackupTime != header.BackupTime))
      abort();
  }
  KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
