#include "restore/RestoreExtractor.h"

#include <QDir>
#include <algorithm>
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

// Characters of a path in the problem box: wider lines are cut at the window's edge.
constexpr int kPathChars = 80;
const QChar kEllipsis(0x2026);

// The first Count characters of S, never ending inside a surrogate pair.
QString Head(const QString& S, qsizetype Count) {
  if (Count > 0 && Count < S.size() && S[Count - 1].isHighSurrogate()) --Count;
  return S.left(std::max<qsizetype>(Count, 0));
}
QString Tail(const QString& S, qsizetype Count) {
  if (Count > 0 && Count < S.size() && S[S.size() - Count].isLowSurrogate()) --Count;
  return S.right(std::max<qsizetype>(Count, 0));
}

}  // namespace

QString ElideEntryPath(const QString& Path, int MaxChars) {
  if (Path.size() <= MaxChars) return Path;
  const qsizetype Sep = Path.lastIndexOf(QLatin1Char('\\'), Path.size() - 2);
  const QString Name = Sep > 0 ? Path.mid(Sep) : Path;  // with its separator
  if (Name.size() >= MaxChars - 1) {
    const qsizetype Front = (MaxChars - 1) / 2;
    return Head(Name, Front) + kEllipsis + Tail(Name, MaxChars - 1 - Front);
  }
  return Head(Path, MaxChars - 1 - Name.size()) + kEllipsis + Name;
}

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
    const auto Problems = FArchive.ExportAll(
        AbsDest, Overwrite ? TRestoreArchive::omReplace : TRestoreArchive::omAsk, Events);
    // The rest is extracted; when something is missing the window stays so the user sees what.
    if (ReportProblems(Problems)) return TExtractOutcome::eoExtracted;
  } catch (const std::exception& E) {
    ShowError(QStringLiteral("Cannot extract the archive into '") + FromLocal(AbsDest) + QStringLiteral("'"),
              E.what());
  }
  return TExtractOutcome::eoFailed;
}

bool TRestoreExtractor::ReportProblems(const std::vector<TRestoreArchive::TProblem>& Problems) {
  QString Missing, Otherwise;
  for (const auto& P : Problems)
    (P.Extracted ? Otherwise : Missing) +=
        QStringLiteral("\r\n") + ElideEntryPath(FromLocal(P.Path), kPathChars) + QStringLiteral(" - ") + FromLocal(P.Reason);
  if (Missing.isEmpty() && Otherwise.isEmpty()) return true;
  QString Msg;
  if (!Missing.isEmpty()) Msg = QStringLiteral("These entries were not extracted:") + Missing;
  if (!Otherwise.isEmpty()) {
    if (!Msg.isEmpty()) Msg += QStringLiteral("\r\n\r\n");
    Msg += QStringLiteral("These entries were extracted under another name or with another time:") + Otherwise;
  }
  FDialogs.MessageDlg(Msg, Missing.isEmpty() ? TMsgDlgType::mtInformation : TMsgDlgType::mtWarning, kv::ui::mbOK);
  return Missing.isEmpty();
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
