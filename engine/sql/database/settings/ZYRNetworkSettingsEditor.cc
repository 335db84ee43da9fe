/*
 * Copies connection settings between two kinds of settings object, a base kind and a client kind
 * derived from it. A source that does not fit is ignored without an error, and the target keeps
 * its values.
 */
#include "engine/sql/database/settings/ZYRNetworkSettingsEditor.h"

namespace kv::engine::sql {

void TZYRNetworkSettingsEditor::AssignBase(const TZYRNetworkSettingsEditor& From) {
  FPacketSize = From.FPacketSize;
  MaxThreadCount = From.MaxThreadCount;
  ConnectionParamsTunning = From.ConnectionParamsTunning;
  TestPacketCount = From.TestPacketCount;
  DisconnectRetryCount = From.DisconnectRetryCount;
  DisconnectDelay = From.DisconnectDelay;
}

void TZYRNetworkSettingsEditor::Assign(const TZYRPersistent& Source) {
  if (const auto* from = dynamic_cast<const TZYRNetworkSettingsEditor*>(&Source)) AssignBase(*from);
}

void TZYRClientNetworkSettingsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYRClientNetworkSettingsEditor*>(&Source);
  if (from == nullptr) return;
  // The shared values go through AssignBase, since the packet size is private to the base class. A
  // plain base object does not get this far: the cast fails and not even the shared values are
  // copied.
  AssignBase(*from);
  ConnectRetryCount = from->ConnectRetryCount;
  ConnectDelay = from->ConnectDelay;
  StartReceiveTimeOut = from->StartReceiveTimeOut;
  ReceiveTimeOut = from->ReceiveTimeOut;
  ReceiveSleep = from->ReceiveSleep;
  MinSendTimeOut = from->MinSendTimeOut;
  SendTimeOut = from->SendTimeOut;
  WaitForSendSleep = from->WaitForSendSleep;
  ResendDelay = from->ResendDelay;
  RequestDelay = from->RequestDelay;
  WaitForTimeOut = from->WaitForTimeOut;
  ThreadsTerminateDelay = from->ThreadsTerminateDelay;
}

}  // namespace kv::engine::sql
