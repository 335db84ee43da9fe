// TZYRNetworkSettingsEditor and TZYRClientNetworkSettingsEditor: transport
// settings of a remote connection. The local engine keeps them for the
// components' published state and never reads them.
#pragma once

#include <cstdint>

#include "engine/sql/database/settings/ZYRPersistent.h"

namespace kv::engine::sql {

class TZYRNetworkSettingsEditor : public TZYRPersistent {
 public:
  // Takes only an object of its own class (a client's base values too).
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRNetworkSettingsEditor"; }

  int32_t GetPacketSize() const { return FPacketSize; }
  // 128 .. 65507; other values are ignored.
  void SetPacketSize(int32_t V) {
    if (V >= 128 && V <= 65507) FPacketSize = V;
  }

  int32_t MaxThreadCount = 100;
  bool ConnectionParamsTunning = false;
  int32_t TestPacketCount = 8;
  int32_t DisconnectRetryCount = 12;
  int32_t DisconnectDelay = 300;

 protected:
  void AssignBase(const TZYRNetworkSettingsEditor& From);

 private:
  int32_t FPacketSize = 8192;
};

class TZYRClientNetworkSettingsEditor : public TZYRNetworkSettingsEditor {
 public:
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRClientNetworkSettingsEditor"; }

  int32_t ConnectRetryCount = 20;
  int32_t ConnectDelay = 500;
  int32_t StartReceiveTimeOut = 60000;
  int32_t ReceiveTimeOut = 600000;
  int32_t ReceiveSleep = 1;
  int32_t MinSendTimeOut = 10000;
  int32_t SendTimeOut = 180000;
  int32_t WaitForSendSleep = 0;
  int32_t ResendDelay = 300;
  int32_t RequestDelay = 300;
  int32_t WaitForTimeOut = 120000;
  int32_t ThreadsTerminateDelay = 30000;
};

}  // namespace kv::engine::sql
