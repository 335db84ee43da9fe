/*
 * Opens, closes and creates a collection: a database and the archive that belongs to it, with the
 * tree widget showing its nodes. One database object serves whichever collection is current, so
 * OpenDB and NewDB first run SaveDB, which stores pending work and closes the old one. OpenDB
 * settles interrupted restores and password changes, checks the password, then lets OpenParts open
 * the tables, the archive and the tree; a failure there goes through CloseParts to
 * ReportOpenFailure, which may offer a repair or a salvage. NewDB makes both files, closes them
 * and goes through OpenDB like any other opening. The rest of the program is reached through
 * optional hooks, so each is tested before it is called.
 */
#include "organizer/app/Collection.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <exception>

#include "archive/KBXException.h"
#include "organizer/app/Application.h"
#include "organizer/app/CollectionFiles.h"
#include "organizer/data/DataForm.h"
#include "organizer/password/PasswordChange.h"
#include "organizer/maintenance/RestoreTransaction.h"
#include "organizer/tree/TreeSnapshotFile.h"
#include "organizer/windows/EditsOnClose.h"
#include "organizer/windows/PasswordForm.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer {

using engine::sql::TZYRDatabase;
using engine::sql::TZYRDataSet;
using ui::TModalResult;
using ui::TMsgDlgType;
using ui::tree::TNodeTree;

namespace {

TZYRDatabase& Db(TDataForm& F) { return F.ZYRDatabase1; }

// The tables of a collection.
std::array<TZYRDataSet*, 6> Tables(TDataForm& F) {
  return {&F.TblNodeData, &F.TblTree, &F.tblType, &F.TblFiles, &F.tblPictures, &F.TblTreeBuild};
}

QString Quoted(const QString& File) { return QLatin1Char('"') + File + QLatin1Char('"'); }

// The engine and the archive take paths as byte strings. Qt's own file name encoding is used so
// that they name the same file that QFile and QFileInfo see.
std::string Local(const QString& S) { return QFile::encodeName(S).toStdString(); }

// What went wrong with the archive, for the choice of what to offer.
enum class TArchiveTrouble { Missing, Locked, Password, Damaged };

// The disk is asked first, then the wording of the message, so the two phrases must match what the
// archive code throws. A cause with "invalid password" gives Password; one that matches neither
// phrase counts as Damaged, the only result for which ReportOpenFailure offers a salvage.
TArchiveTrouble ArchiveTrouble(const QString& Path, const QString& Cause) {
  if (!QFileInfo::exists(Path)) return TArchiveTrouble::Missing;
  if (Cause.contains(QLatin1String("another program"))) return TArchiveTrouble::Locked;
  if (Cause.contains(QLatin1String("invalid password"))) return TArchiveTrouble::Password;
  return TArchiveTrouble::Damaged;
}

// The archive of an opening could not be found.
class EArchiveMissing : public std::runtime_error {
 public:
  // The text is stored as UTF-8 because TApplication::ExceptionText reads what() back as UTF-8,
  // which keeps a path with non-ASCII letters intact.
  explicit EArchiveMissing(const QString& Path)
      : std::runtime_error(("The archive " + Quoted(Path) + " does not exist.").toStdString()) {}
};

}  // namespace

// The form, the dialogs, the settings and the tree must outlive this object: its destructor may
// still run SaveDB, which uses them.
TCollection::TCollection(TDataForm& DataForm, ui::TDialogService& Dialogs,
                         const ui::settings::TSettingsFile& Settings, TNodeTree& Tree, TfrmPassword& Password)
    : FDataForm(DataForm), FDialogs(Dialogs), FSettings(Settings), FTree(Tree), FPassword(Password) {}

TCollection::~TCollection() {
  // The window closes the collection in its close handler; this is for an
  // end without one.
  try {
    // Returns at once when the database is already closed. An exception leaving a destructor would
    // end the program, hence the catch around it.
    SaveDB();
  } catch (...) {
  }
}

// Only the database connection counts, not the archive, so this can already be true while
// OpenParts is still at work.
bool TCollection::IsOpen() const { return Db(FDataForm).GetConnected(); }

void TCollection::Message(const QString& Text, bool Error) {
  FDialogs.MessageDlg(Text, Error ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, ui::mbOK);
}

void TCollection::WriteLocation(const QString& Location) {
  // A settings file that cannot be written is reported but not passed on, so it does not stop an
  // opening halfway.
  try {
    FSettings.WriteString(QStringLiteral("Database"), QStringLiteral("Location"), Location);
  } catch (const std::exception& E) {
    Message(QStringLiteral("The settings file %1 cannot be written: %2")
                .arg(Quoted(FSettings.FileName()), QString::fromUtf8(E.what())));
  }
}

// ---- opening ----------------------------------------------------------------------------------

bool TCollection::AskPassword(const QString& DatabaseFile, std::string& Password) {
  TZYRDatabase& D = Db(FDataForm);
  // Asks until a password fits or the user gives up. The password has to be in the crypto
  // parameters before IsPasswordValid, which takes no argument and tests what is set there.
  // Password is only meaningful to the caller when the result is true.
  for (;;) {
    const std::optional<QString> Typed = FPassword.GetPassword(FDialogs);
    if (!Typed) return false;
    Password = Typed->toStdString();
    D.GetCryptoParams().SetPassword(Password);
    if (D.IsPasswordValid()) return true;
    if (FDialogs.MessageDlg(QStringLiteral("The password is not valid for the collection %1.").arg(Quoted(DatabaseFile)),
                            TMsgDlgType::mtError, ui::mbRetry | ui::mbCancel) != TModalResult::mrRetry)
      return false;
  }
}

// Tries the password left in the crypto parameters by an earlier opening and hands it out through
// Password, since the archive needs it too. An empty one never fits, so the user is asked.
bool TCollection::PasswordStillFits(std::string& Password) {
  TZYRDatabase& D = Db(FDataForm);
  Password = std::string(D.GetCryptoParams().GetPassword());
  return !Password.empty() && D.IsPasswordValid();
}

bool TCollection::ReopenDB(const QString& DatabaseFile) {
  // Not a start of the program, and the password is reused: the user is asked again only if the
  // one still held no longer fits.
  return OpenDB(DatabaseFile, false, true);
}

bool TCollection::OpenDB(const QString& DatabaseFile, bool AtStartup, bool ReusePassword) {
  if (IsOpen()) SaveDB();
  FTree.clear();
  if (Hooks.ClearViews) Hooks.ClearViews();
  TZYRDatabase& D = Db(FDataForm);
  // Set before anything can fail, so the next file dialog starts from this name even when the
  // opening does not succeed.
  FDialogFileName = DatabaseFile;
  // A restore cut short leaves the old database and archive, or the new pair.
  TRestoreTransaction::Recover(Local(DatabaseFile), Local(FindArchivePath(DatabaseFile)));
  std::string Password;
  try {
    D.SetDatabaseFileName(Local(DatabaseFile));
    // A password change a kill interrupted is finished or undone first.
    password::TPasswordChange(FDataForm.Engine(), Local(DatabaseFile), Local(FindArchivePath(DatabaseFile))).Recover();
    // An unprotected database skips the question and leaves Password empty. For a protected one, a
    // reused password that fits ends the test before AskPassword is reached. Cancelling returns
    // without a message and leaves the stored location as it was.
    if (D.IsPasswordProtected() && !(ReusePassword && PasswordStillFits(Password)) &&
        !AskPassword(DatabaseFile, Password))
      return false;
  } catch (...) {
    // A missing or unreadable file: the user learns which and why; a
    // damaged one is offered the repair.
    const QString Cause = TApplication::ExceptionText(std::current_exception());
    // The location is forgotten after a failure, except at startup with the file still there: then
    // it stays, and the setting keeps naming this collection.
    if (!AtStartup || !QFileInfo::exists(DatabaseFile)) WriteLocation(QString());
    if (QFileInfo::exists(DatabaseFile))
      ReportOpenFailure(DatabaseFile, Cause, false, Password);
    else
      Message(QStringLiteral("The collection %1 cannot be opened: %2").arg(Quoted(DatabaseFile), Cause));
    return false;
  }
  // Needed before OpenParts, which opens the archive by this path, and by ReportOpenFailure, which
  // names it.
  FArchivePath = FindArchivePath(DatabaseFile);
  WriteLocation(DatabaseFile);
  if (Hooks.Status) Hooks.Status(QLatin1String(kOpeningStatus) + DatabaseFile);
  // Lives outside the try block so that its value at the moment of the throw tells the catch block
  // whether the archive or something else failed.
  bool ArchiveStage = false;
  try {
    OpenParts(DatabaseFile, Password, ArchiveStage);
  } catch (...) {
    const QString Cause = TApplication::ExceptionText(std::current_exception());
    // Must come before the report: a repair or salvage started from there needs the tables, the
    // database and the archive released.
    CloseParts();
    if (!AtStartup || !QFileInfo::exists(DatabaseFile)) WriteLocation(QString());
    if (Hooks.Status) Hooks.Status(QString());
    if (Hooks.AddRecent) Hooks.AddRecent(DatabaseFile);
    ReportOpenFailure(DatabaseFile, Cause, ArchiveStage, Password);
    return false;
  }
  // Set only once all parts are open; CloseParts and SaveDB clear it again. NewDB relies on it to
  // recognise the collection that is open.
  FDatabaseFile = DatabaseFile;
  if (Hooks.NodeMenu) Hooks.NodeMenu(true);
  if (Hooks.Status) Hooks.Status(DatabaseFile);
  if (Hooks.AddRecent) Hooks.AddRecent(DatabaseFile);
  if (Hooks.Opened) Hooks.Opened();
  if (FTree.Count() == 0 && Hooks.EmptyTreeShown) Hooks.EmptyTreeShown();
  return true;
}

// May throw with some parts open and others not; OpenDB then cleans up with CloseParts. The tables
// come first, then the archive, then the tree.
void TCollection::OpenParts(const QString& DatabaseFile, const std::string& Password, bool& ArchiveStage) {
  FDataForm.OpenTables();
  FArchive.reset();
  // True only while the archive is being looked for and opened. A table that fails before this, or
  // a tree that fails after it, is reported as a database failure.
  ArchiveStage = true;
  if (!QFileInfo::exists(FArchivePath)) throw EArchiveMissing(FArchivePath);
  const bool Protected = Db(FDataForm).IsPasswordProtected();
  FArchive = std::make_unique<archive::TParcelon>(Local(FArchivePath), archive::TParcelon::kModeReadWrite,
                                                  Protected ? Password : std::string(), std::string(),
                                                  std::string(), uint8_t(0));
  ArchiveStage = false;
  // The sort order is kept in the first row of TblTree and handed over before the tree is
  // retrieved. An empty table or a null field leaves the current order alone.
  auto& Settings = FDataForm.TblTree;
  if (!Settings.IsEmpty()) {
    Settings.First();
    auto& Sort = Settings.FieldByName("SortOrder");
    if (!Sort.IsNull() && Hooks.SortOrder) Hooks.SortOrder(Sort.GetAsInteger());
  }
  if (Hooks.RetrieveTree) Hooks.RetrieveTree();
  (void)DatabaseFile;
}

// Drops whatever is open without saving, unlike SaveDB: after a failed opening the tree may hold
// only part of the rows. Each close has its own try block, so one table that fails does not keep
// the others or the database open.
void TCollection::CloseParts() noexcept {
  FArchive.reset();
  for (TZYRDataSet* T : Tables(FDataForm)) {
    try {
      T->Close();
    } catch (...) {
    }
  }
  try {
    Db(FDataForm).Close();
  } catch (...) {
  }
  FTree.clear();
  FDatabaseFile.clear();
  if (Hooks.NodeMenu) Hooks.NodeMenu(false);
}

void TCollection::ReportOpenFailure(const QString& DatabaseFile, const QString& Cause, bool ArchiveFailed,
                                    const std::string& Password) {
  if (!ArchiveFailed) {
    const QString Text = QStringLiteral("The collection %1 cannot be opened: %2").arg(Quoted(DatabaseFile), Cause);
    if (!Hooks.RepairDatabase) return Message(Text);
    if (FDialogs.MessageDlg(Text + QStringLiteral("\n\nRepair the database?"), TMsgDlgType::mtError,
                            ui::mbYes | ui::mbNo) == TModalResult::mrYes)
      Hooks.RepairDatabase(DatabaseFile);
    return;
  }
  const QString Text = QStringLiteral("The archive %1 of the collection %2 cannot be opened: %3")
                           .arg(Quoted(FArchivePath), Quoted(DatabaseFile), Cause);
  if (ArchiveTrouble(FArchivePath, Cause) != TArchiveTrouble::Damaged) return Message(Text);
  if (FDialogs.MessageDlg(Text + QStringLiteral("\n\nSalvage what can be read from the archive?"),
                          TMsgDlgType::mtError, ui::mbYes | ui::mbNo) != TModalResult::mrYes)
    return;
  std::string Log;
  bool Salvaged = false;
  try {
    Salvaged = archive::TParcelon::SalvageFile(Local(FArchivePath), Password, Log);
  } catch (...) {
    // What the salvage logged before it threw is kept and the reason added below it; Salvaged
    // stays false, so the log is shown as an error.
    Log += "\n" + TApplication::ExceptionText(std::current_exception()).toStdString();
  }
  Message(QString::fromStdString(Log), !Salvaged);
  // Starts the whole opening again. If the archive still fails as damaged, the user ends up at the
  // same question and can answer no.
  if (Salvaged) OpenDB(DatabaseFile);
}

// ---- closing ----------------------------------------------------------------------------------

void TCollection::SaveDB() {
  // Each saving step below catches its own errors, so a failed one is reported and the later ones,
  // the closing of the database among them, still run.
  if (!IsOpen()) return;
  // Reads the exception being handled, so it may only be called from inside a catch block.
  auto Report = [this](const char* What) {
    Message(QStringLiteral("%1 of the collection %2 failed: %3")
                .arg(QLatin1String(What), Quoted(FDatabaseFile), TApplication::ExceptionText(std::current_exception())));
  };
  if (Hooks.Status) Hooks.Status(QLatin1String(kClosingStatus));
  // An export still reading the archive on its thread ends first.
  if (Hooks.WaitForExports) Hooks.WaitForExports();
  if (Hooks.HideContentViews) Hooks.HideContentViews();
  // The text being typed into a node is stored, and the row's lock goes
  // before the tree's transaction, which it would otherwise refuse.
  try {
    PostPendingEdit(&FDataForm.TblNodeData);
  } catch (...) {
    Report("Saving the node being edited");
  }
  // The rows first: they are what the next opening rebuilds the tree from.
  if (FTree.Count() > 0 && Hooks.SaveTreeRows) {
    try {
      Hooks.SaveTreeRows();
    } catch (...) {
      Report("Saving the tree");
    }
  }
  // SaveNodeInfo both does its work and decides whether a snapshot is written; without an open
  // archive it is not called at all. The snapshot is taken from the tree widget, so this has to
  // precede the clearing of the tree below.
  if (FArchive && Hooks.SaveNodeInfo && Hooks.SaveNodeInfo()) {
    if (Hooks.Status) Hooks.Status(QLatin1String(kSavingTreeStatus) + QString::fromStdString(FArchive->FileName()));
    try {
      SaveTreeSnapshot(*FArchive, FTree.Nodes());
    } catch (...) {
      Report("Saving the tree snapshot");
    }
    if (Hooks.Status) Hooks.Status(QString());
  }
  try {
    Db(FDataForm).Close();
  } catch (...) {
    Report("Closing the database");
  }
  FTree.clear();
  if (Hooks.ClearViews) Hooks.ClearViews();
  if (Hooks.NodeMenu) Hooks.NodeMenu(false);
  if (Hooks.Status) Hooks.Status(QString());
  if (Hooks.Closed) Hooks.Closed();
  FArchive.reset();
  FDatabaseFile.clear();
  try {
    // Without a hook the value written is True; with one, its answer decides.
    FSettings.WriteString(QStringLiteral("Tips"), QStringLiteral("ShowAtStart"),
                          !Hooks.ShowTipsAtStart || Hooks.ShowTipsAtStart() ? QStringLiteral("True")
                                                                            : QStringLiteral("False"));
  } catch (...) {
    Report("Writing the settings");
  }
}

// ---- creating ---------------------------------------------------------------------------------

bool TCollection::ActNewDB() {
  ui::TFileDialogOptions Options;
  Options.Filter = QLatin1String(kCollectionFilter);
  Options.DefaultExt = QLatin1String(kCollectionExt);
  QString File = FDialogFileName;
  if (!FDialogs.SaveFileDialog(Options, File)) return false;
  return NewDB(File);
}

// Every refusal comes before SaveDB, so answering no, or naming an archive that belongs to another
// collection, leaves the current collection open. After SaveDB the old collection is closed, and a
// failure does not open it again.
bool TCollection::NewDB(const QString& DatabaseFile) {
  const bool Exists = QFileInfo::exists(DatabaseFile);
  // Checked before the question: no answer could make the override possible.
  if (Exists && IsOpen() && SameFile(DatabaseFile, FDatabaseFile)) {
    Message(QLatin1String(kCannotOverrideMessage));
    return false;
  }
  if (Exists && FDialogs.MessageDlg(QStringLiteral("Are you sure you want to override ") + DatabaseFile +
                                        QLatin1Char('?'),
                                    TMsgDlgType::mtConfirmation, ui::mbYes | ui::mbNo) == TModalResult::mrNo)
    return false;
  const QString ArchiveFile = ArchivePathFor(DatabaseFile);
  const QString Owner = ArchiveOwner(ArchiveFile, DatabaseFile);
  if (!Owner.isEmpty()) {
    Message(QStringLiteral("The archive %1 belongs to the collection %2; choose another name.")
                .arg(Quoted(ArchiveFile), Quoted(Owner)));
    return false;
  }
  SaveDB();
  TZYRDatabase& D = Db(FDataForm);
  bool Created = false;
  try {
    // SaveDB only reports a close that failed; here the same failure throws and stops the creation
    // before the database object is pointed at the new file.
    D.Close();
    D.SetDatabaseFileName(Local(DatabaseFile));
    FDialogFileName = DatabaseFile;
    if (Exists) D.DeleteDatabase();  // with its journal, which would roll back into the new file
    FDataForm.CreateCollection(Local(DatabaseFile));
    // From here on the catch block may delete the database. Earlier, the file under this name may
    // still be the old one, for instance when DeleteDatabase threw.
    Created = true;
    if (Hooks.HideContentViews) Hooks.HideContentViews();
    if (Hooks.HideTabs) Hooks.HideTabs();
    FArchive.reset();
    if (QFileInfo::exists(ArchiveFile) && !QFile::remove(ArchiveFile))
      throw std::runtime_error(("The archive " + Quoted(ArchiveFile) + " cannot be replaced.").toStdString());
    // The temporary object is destroyed at the end of the statement, so the new archive is
    // released again before OpenDB opens it.
    archive::TParcelon(Local(ArchiveFile), archive::TParcelon::kModeCreate, std::string(), std::string(),
                       std::string(), uint8_t(7));
    // OpenDB runs SaveDB when it finds the database connected; closing here lets it start from a
    // closed one.
    D.Close();
  } catch (...) {
    const QString Cause = TApplication::ExceptionText(std::current_exception());
    CloseParts();
    if (Created) {
      try {
        D.DeleteDatabase();  // half made: no schema, no archive
      } catch (...) {
      }
    }
    Message(QStringLiteral("The collection %1 cannot be created: %2").arg(Quoted(DatabaseFile), Cause));
    return false;
  }
  if (!OpenDB(DatabaseFile)) return false;

  // A new collection starts with two root nodes, the first with one child. Painting is off while
  // they are added, and must be turned on again afterwards.
  FTree.setUpdatesEnabled(false);
  QTreeWidgetItem* First = FTree.AddItem(nullptr, QStringLiteral("Double click to change type"));
  FTree.SetImageIndex(First, TNodeTree::kImageNewRoot);
  // The child's parent is read from currentItem on the next line, so this call decides where it
  // goes.
  FTree.setCurrentItem(FTree.ItemAt(0));
  QTreeWidgetItem* Child = FTree.AddItem(FTree.currentItem(), QStringLiteral("New"));
  FTree.SetImageIndex(Child, TNodeTree::kImageNewChild);
  QTreeWidgetItem* Second = FTree.AddItem(nullptr, QStringLiteral("Second"));
  FTree.SetImageIndex(Second, TNodeTree::kImageNewRoot);
  FTree.setUpdatesEnabled(true);
  FTree.setFocus();
  FTree.expandAll();
  return true;
}

}  // namespace kv::organizer
