// TZYRBackupParamsEditor: how a backup's body is compressed and enciphered,
// its description and the chunk size it is copied in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/settings/ZYRCryptoParamsEditor.h"

namespace kv::engine::sql {

class TZYRBackupParamsEditor : public TZYRPersistent {
 public:
  explicit TZYRBackupParamsEditor(std::string_view DefaultPassword) : FCryptoParams(DefaultPassword) {}

  // Takes only another backup parameters object, its crypto parameters too.
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRBackupParamsEditor"; }

  TCompressionAlgorithm GetCompressionAlgorithm() const { return FCompressionAlgorithm; }
  void SetCompressionAlgorithm(TCompressionAlgorithm V) { FCompressionAlgorithm = V; }
  uint8_t GetCompressionMode() const { return FCompressionMode; }
  void SetCompressionMode(uint8_t V) { FCompressionMode = V; }
  TZYRCryptoParamsEditor& GetCryptoParams() { return FCryptoParams; }
  const TZYRCryptoParamsEditor& GetCryptoParams() const { return FCryptoParams; }
  const std::string& GetDescription() const { return FDescription; }
  void SetDescription(std::string V) { FDescription = std::move(V); }
  int32_t GetBlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t V) { FBlockSize = V; }

 private:
  TCompressionAlgorithm FCompressionAlgorithm = caNone;
  uint8_t FCompressionMode = 1;  // compression level
  TZYRCryptoParamsEditor FCryptoParams;
  std::string FDescription;     // stored in the backup
  int32_t FBlockSize = 102400;  // chunk of the backup body in bytes
};

}  // namespace kv::engine::sql
