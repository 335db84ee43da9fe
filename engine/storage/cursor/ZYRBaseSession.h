// TZYRBaseSession: one connection to one database, implemented by the SQL
// layer's local session. Storage reads its id, lock and crypto parameters and
// asks it TableExists and InTransaction; the sequence manager keeps each
// sequence's last value of the session among its named objects.
//
// The passwords the session holds are wiped when it goes. A destructor cannot
// reach the implementing session's SetConnected, so an implementing session
// disconnects in its own destructor (or its owner calls Disconnect first).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/cursor/ZYRSessionNamedObject.h"

namespace kv::engine {

class TZYRTransaction;

// Client/server settings a session keeps for its connection.
struct TZYRConnectParams {
  int32_t Value = 0;
  TZYRCryptoInfo CryptoInfo;
  std::string Text;
};

class TZYRBaseSession {
 public:
  TZYRBaseSession() = default;
  TZYRBaseSession(const TZYRBaseSession&) = delete;
  TZYRBaseSession& operator=(const TZYRBaseSession&) = delete;
  // Wipes both passwords and the crypto and connection parameters.
  virtual ~TZYRBaseSession();

  // Virtual operations, in this order. Abstract unless a base is given.
  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool Connected) = 0;
  // Base: 10888 "Error - operation is not supported".
  virtual void CreateDatabase();
  // Base: 10889 and 10890 with the same text.
  virtual void ReservedOperation3();
  virtual void ReservedOperation4(const std::string& Text);
  virtual void Flush() = 0;
  virtual double GetFormatVersion() = 0;
  virtual int32_t GetTotalPageCount() = 0;
  virtual int32_t GetFreePageCount() = 0;
  virtual bool IsEncrypted() = 0;
  virtual bool IsPasswordProtected() = 0;
  virtual bool IsPasswordValid() = 0;
  virtual bool DatabaseFileExists() = 0;
  virtual void GetTableNames(std::vector<std::string>& Names) = 0;
  virtual bool TableExists(const std::string& Name) = 0;
  virtual void EmbedIntoFile(const std::string& HostFileName, const std::string& TargetFileName) = 0;
  virtual void RemoveFromFile() = 0;
  virtual bool IsDatabaseFile() = 0;
  virtual bool InTransaction() = 0;
  virtual void StartTransaction() = 0;
  // Flush: sync the file once the changes are applied (COMMIT NOFLUSH clears it).
  virtual void Commit(bool Flush) = 0;
  virtual void Rollback() = 0;
  // Base: nothing.
  virtual void ReservedOperation22();
  virtual void ReservedOperation23();
  virtual void ReleaseTableLocks();
  // The session's open transaction (a disk table opened or changed inside
  // it locks the table through it); base: nil, no transaction.
  virtual TZYRTransaction* GetTransaction();

  // SetConnected(false): what an owner calls before it destroys the session.
  void Disconnect() { SetConnected(false); }

  // Linear search by exact (case-sensitive) name; nil when none.
  TZYRSessionNamedObject* FindNamedObject(const std::string& Name) const;
  // Sets the named sequence value, adding it when the session has none.
  void SetSequenceValue(const std::string& Name, int64_t Value);
  const TZYRSessionNamedObjectList& GetNamedObjects() const { return FNamedObjects; }

  const std::string& GetDatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& V) { FDatabaseName = V; }
  const std::string& GetDatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& V) { FDatabaseFileName = V; }
  // -1 until the database data assigns one.
  int32_t GetSessionID() const { return FSessionID; }
  void SetSessionID(int32_t V) { FSessionID = V; }
  // The database data writes back whether the file opened only for reading.
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V) { FReadOnly = V; }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool V) { FExclusive = V; }
  std::array<int32_t, 4>& GetDatabaseOptions() { return FDatabaseOptions; }
  const TZYRLockParams& GetLockParams() const { return FLockParams; }
  void SetLockParams(const TZYRLockParams& V) { FLockParams = V; }
  TZYRCryptoInfo& GetCryptoInfo() { return FCryptoInfo; }
  const TZYRCryptoInfo& GetCryptoInfo() const { return FCryptoInfo; }
  TZYRConnectParams& GetConnectParams() { return FConnectParams; }

 private:
  TZYRSessionNamedObjectList FNamedObjects;  // owned, in the order added
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID = -1;                   // -1: none assigned yet
  bool FReadOnly = false;
  bool FExclusive = false;
  std::array<int32_t, 4> FDatabaseOptions{};  // options of the implementing session
  TZYRLockParams FLockParams;                // retry count and delay
  TZYRCryptoInfo FCryptoInfo;                // its password is a wiped string
  TZYRConnectParams FConnectParams;          // kept for client/server settings
};

}  // namespace kv::engine
