// TZYRConnectionParamsEditor: where a remote server is and how to talk to
// it. Published for remote use; the local engine never reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/settings/ZYRCryptoParamsEditor.h"
#include "engine/sql/database/settings/ZYRNetworkSettingsEditor.h"

namespace kv::engine::sql {

class TZYRConnectionParamsEditor : public TZYRPersistent {
 public:
  explicit TZYRConnectionParamsEditor(std::string_view DefaultPassword) : FCryptoParams(DefaultPassword) {}

  // Takes only another connection parameters object, with its inner ones.
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRConnectionParamsEditor"; }

  TZYRCryptoParamsEditor& GetCryptoParams() { return FCryptoParams; }
  TZYRClientNetworkSettingsEditor& GetNetworkSettings() { return FNetworkSettings; }

  std::string RemoteHost = "127.0.0.1";
  int32_t RemotePort = 12007;
  int32_t LocalPort = 12008;
  std::string DatabaseName = "Demos";
  TCompressionAlgorithm CompressionAlgorithm = caNone;
  uint8_t CompressionMode = 1;
  int32_t ServerID = 0;

 private:
  TZYRCryptoParamsEditor FCryptoParams;
  TZYRClientNetworkSettingsEditor FNetworkSettings;
};

}  // namespace kv::engine::sql
