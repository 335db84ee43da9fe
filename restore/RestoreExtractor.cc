#include "restore/RestoreExtractor.h"

#include <QDir>
#include <exception>
#include <vector>

namespace kv::restore {

using kv::ui::TModalResult;
using kv::ui::TMsgDlgType;

namespace {

QString FromLocal(const std::string& S) { return QString::fromStdString(S); }

// Removes the clear text from the string's buffer before the string lets go of it.
void Wipe(QString& S) {
  S.fill(QChar(0));
  S.clear();
}

}  // namespace

TRestoreExtractor::~TRestoreExtractor() { ForgetPassword(); }

void TRestoreExtractor::ForgetPassword() {
  Wipe(FPassword);
  Wipe(FFilePassword);
  FFilePasswordFor.clear();
}

void TRestoreExtractor::ShowError(const QString& What, const char* Reason) {
  QString Msg = What;
  if (Reason && *Reason) Msg += QStringLiteral("\r\n") + QString::fromUtf8(Reason);
  FDialogs.MessageDlg(Msg, TMsgDlgType::mtError, kv::ui::mbOK);
}

bool TRestoreExtractor::AskPassword() {
  for (;;) {
    // The text typed last stays in the box for the next try.
    if (!FDialogs.InputQuery(QStringLiteral("Enter password"), QStringLiteral("Password: "), FPassword,
                             /*Masked=*/true))
      return false;
    if (FArchive.CheckArchivePassword(FOwnFileName, FPassword.toStdString())) return true;
    FDialogs.MessageDlg(QStringLiteral("Wrong password."), TMsgDlgType::mtError, kv::ui::mbOK);
  }
}

TExtractOutcome TRestoreExtractor::Extract(const QString& DestFolder, bool Overwrite) {
  FOverwriteAll = false;
  ForgetPassword();
  struct Forget {  // no password outlives the extraction, however it ends
    TRestoreExtractor& X;
    ~Forget() { X.ForgetPassword(); }
  } ForgetAtEnd{*this};
  const QString CannotOpen = QStringLiteral("Cannot open file '") + FromLocal(FOwnFileName) + QStringLiteral("'");

  // An empty destination would mean whatever folder the program was started in.
  const QString Dest = DestFolder.trimmed();
  if (Dest.isEmpty()) {
    FDialogs.MessageDlg(QStringLiteral("Select a destination folder first."), TMsgDlgType::mtWarning,
                        kv::ui::mbOK);
    return TExtractOutcome::eoFailed;
  }
  const std::string AbsDest = QDir::cleanPath(QDir::current().absoluteFilePath(Dest)).toStdString();

  try {
    if (FArchive.IsArchiveEncrypted(FOwnFileName) && !AskPassword()) return TExtractOutcome::eoCancelled;
  } catch (const std::exception& E) {
    ShowError(CannotOpen, E.what());
    return TExtractOutcome::eoFailed;
  }
  struct Closer {  // the archive is closed on every path once opened
    TRestoreArchive& A;
    ~Closer() { A.Close(); }
  } CloseAtEnd{FArchive};
  try {
    FArchive.Open(FOwnFileName, FPassword.toStdString());
  } catch (const std::exception& E) {
    ShowError(CannotOpen, E.what());
    return TExtractOutcome::eoFailed;
  }
  TRestoreArchive::TEvents Events;
  Events.ConfirmOverwrite = [this](const std::string& FileName, const std::string& ArchiveFileName) {
    bool Yes = false;
    KBXConfirmOverwrite(FileName, ArchiveFileName, Yes);
    return Yes;
  };
  Events.FilePassword = [this](const std::string& FileName, std::string& Password) {
    return KBXPassword(FileName, Password);
  };
  try {
    const std::vector<std::string> Problems = FArchive.ExportAll(
        AbsDest, Overwrite ? TRestoreArchive::omReplace : TRestoreArchive::omAsk, Events);
    if (Problems.empty()) return TExtractOutcome::eoExtracted;
    // The rest is extracted; the window stays so the user sees what is missing.
    QString Msg = QStringLiteral("These entries were not extracted:");
    for (const std::string& P : Problems) Msg += QStringLiteral("\r\n") + FromLocal(P);
    FDialogs.MessageDlg(Msg, TMsgDlgType::mtWarning, kv::ui::mbOK);
  } catch (const std::exception& E) {
    ShowError(QStringLiteral("Cannot extract the archive into '") + FromLocal(AbsDest) + QStringLiteral("'"),
              E.what());
  }
  return TExtractOutcome::eoFailed;
}

bool TRestoreExtractor::KBXPassword(const std::string& FileName, std::string& Password) {
  // The box starts empty for each file (not with the archive's password that
  // was tried first) and keeps the text typed last on a retry.
  if (FileName != FFilePasswordFor) {
    Wipe(FFilePassword);
    FFilePasswordFor = FileName;
  }
  const bool Ok =
      FDialogs.InputQuery(QStringLiteral("Password for \"") + FromLocal(FileName) + QStringLiteral("\""),
                          QStringLiteral("Enter password: "), FFilePassword, /*Masked=*/true);
  if (Ok) Password = FFilePassword.toStdString();
  return Ok;
}

void TRestoreExtractor::KBXConfirmOverwrite(const std::string& FileName, const std::string& ArchiveFileName,
                                            bool& Overwrite) {
  if (FOverwriteAll) {
    Overwrite = true;
    return;
  }
  const TModalResult R = FDialogs.MessageDlg(
      QStringLiteral("Overwrite ") + FromLocal(FileName) + QStringLiteral("\r\nWith file ") +
          FromLocal(ArchiveFileName),
      TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo | kv::ui::mbAll);
  if (R == TModalResult::mrAll) FOverwriteAll = true;
  Overwrite = R == TModalResult::mrYes || R == TModalResult::mrAll;
}

}  // namespace kv::restore
