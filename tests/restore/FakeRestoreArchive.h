// A stand-in archive for driving the restore flow through its questions:
// it answers the protection test and the password check as set up, records
// the calls, and its export asks about the files listed as existing.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "restore/RestoreArchive.h"

namespace kv::restore::test {

class TFakeRestoreArchive : public TRestoreArchive {
 public:
  bool Encrypted = false;
  std::string Password;                 // the one accepted when Encrypted
  std::string FailProtectionTest;       // non-empty: IsArchiveEncrypted raises it
  std::string FailOpen, FailExport;     // non-empty: Open / ExportAll raise it
  std::vector<std::pair<std::string, std::string>> Existing;  // host file, stored file
  std::vector<std::pair<std::string, std::string>> OwnPasswords;  // stored file, its own password
  std::vector<TProblem> Problems;       // entries the export reports

  // What happened.
  std::vector<std::string> Calls;       // "encrypted", "check <pw>", "open <pw>", "export <dest> <mode>", "close"
  std::vector<std::string> Replaced;    // host files the confirmation allowed
  std::vector<std::string> Opened;      // files whose own password was given

  bool IsArchiveEncrypted(const std::string&) override {
    Calls.push_back("encrypted");
    if (!FailProtectionTest.empty()) throw std::runtime_error(FailProtectionTest);
    return Encrypted;
  }
  bool CheckArchivePassword(const std::string&, const std::string& Pw) override {
    Calls.push_back("check " + Pw);
    return !Encrypted || Pw == Password;
  }
  void Open(const std::string&, const std::string& Pw) override {
    Calls.push_back("open " + Pw);
    if (!FailOpen.empty()) throw std::runtime_error(FailOpen);
  }
  std::vector<TProblem> ExportAll(const std::string& Dest, TOverwriteMode Mode, const TEvents& Events) override {
    Calls.push_back("export " + Dest + " " + std::to_string(int(Mode)));
    for (const auto& [Host, Stored] : Existing)
      if (Mode == omReplace || (Mode == omAsk && Events.ConfirmOverwrite(Host, Stored))) Replaced.push_back(Host);
    for (const auto& [Name, Pw] : OwnPasswords) {
      std::string Try = Password;  // the archive's password is tried first
      while (Try != Pw)
        if (!Events.FilePassword(Name, Try)) throw std::runtime_error("unable to open file \"" + Name + "\"");
      Opened.push_back(Name);
    }
    if (!FailExport.empty()) throw std::runtime_error(FailExport);
    return Problems;
  }
  void Close() override { Calls.push_back("close"); }
};

}  // namespace kv::restore::test
