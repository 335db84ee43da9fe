/*
 * Copies connection settings from one object to another, handing the crypto and network parts to
 * their own Assign.
 */
#include "engine/sql/database/settings/ZYRConnectionParamsEditor.h"

namespace kv::engine::sql {

void TZYRConnectionParamsEditor::Assign(const TZYRPersistent& Source) {
  const auto* from = dynamic_cast<const TZYRConnectionParamsEditor*>(&Source);
  // A source of another type, or the object itself, changes nothing and raises no error.
  if (from == nullptr || from == this) return;
  RemoteHost = from->RemoteHost;
  RemotePort = from->RemotePort;
  LocalPort = from->LocalPort;
  DatabaseName = from->DatabaseName;
  CompressionAlgorithm = from->CompressionAlgorithm;
  CompressionMode = from->CompressionMode;
  ServerID = from->ServerID;
  FCryptoParams.Assign(from->FCryptoParams);
  FNetworkSettings.Assign(from->FNetworkSettings);
}

}  // namespace kv::engine::sql
