// TCollection: the open collection of the main window: opening (OpenDB),
// closing (SaveDB) and creating (ActNewDB) a collection, the password
// question, and the archive object (TParcelon) it owns while open.
//
// States: closed (database disconnected, no archive object, empty tree) and
// open (tables open, archive object present). Every way out of an opening
// that failed ends closed: the tables, the database and the archive it
// opened are closed again, and the user is told the file and the cause.
//
// What the window must do around it (clear and hide views, enable menus,
// show status texts, rebuild and save the tree) comes through TCollectionHooks,
// so the class is driven by tests without the rest of the window.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "archive/Parcelon.h"

namespace kv::ui {
class TDialogService;
}
namespace kv::ui::settings {
class TSettingsFile;
}
namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer {

class TDataForm;
class TfrmPassword;

inline constexpr char kCannotOverrideMessage[] = "Cannot override opened database!";
inline constexpr char kOpeningStatus[] = "Opening Database ";
inline constexpr char kClosingStatus[] = "Closing Database";
inline constexpr char kSavingTreeStatus[] = "Saving tree";

// What the main window does for the collection; unset hooks do nothing.
struct TCollectionHooks {
  std::function<void(const QString& Text)> Status;       // status panel 2
  std::function<void()> ClearViews;                      // sheet grid and file list emptied
  std::function<void()> HideContentViews;                // sheet, files, document, pictures
  std::function<void()> HideTabs;                        // the tab strip
  std::function<void(bool Enabled)> NodeMenu;            // the Node menu
  std::function<void(const QString& File)> AddRecent;    // the password question was passed
  std::function<void()> Opened;                          // views load
  std::function<void()> Closed;                          // views let go of the archive
  std::function<void()> EmptyTreeShown;                  // node tool bar on, pictures tool bar off
  std::function<void(int SortOrder)> SortOrder;          // the file list's sort selector
  std::function<void()> SaveTreeRows;                    // ActSaveTreeBuld
  std::function<void()> RetrieveTree;                    // ActRetrieveNode
  std::function<void()> WaitForExports;                  // export workers using the archive
  std::function<bool()> SaveNodeInfo;                    // "Do not save node info" unchecked
  std::function<bool()> ShowTipsAtStart;                 // written on every closing
  // Offers to repair a database that will not open (the maintenance run);
  // true when the user took the offer and it was carried out.
  std::function<bool(const QString& Database)> RepairDatabase;
};

class TCollection {
 public:
  TCollection(TDataForm& DataForm, ui::TDialogService& Dialogs, const ui::settings::TSettingsFile& Settings,
              ui::tree::TNodeTree& Tree, TfrmPassword& Password);
  ~TCollection();

  TCollectionHooks Hooks;

  // Opens the collection of the database file; true when it is open. Asks
  // the password of a protected file until it fits or the user cancels.
  // A failed opening at start-up keeps the remembered location unless the
  // file is gone; any other empties it.
  bool OpenDB(const QString& DatabaseFile, bool AtStartup = false, bool ReusePassword = false);
  // OpenDB of the collection just closed for maintenance: its password is
  // asked only when the one it was opened with no longer fits (a restore
  // may bring another), so an unattended backup is not held by the window.
  bool ReopenDB(const QString& DatabaseFile);
  // Closes the open collection; nothing when none is open.
  void SaveDB();
  // Asks for a new file (save dialog) and creates the collection there;
  // true when it was created and opened.
  bool ActNewDB();
  // ActNewDB's work on a chosen file: no dialog but the questions.
  bool NewDB(const QString& DatabaseFile);

  bool IsOpen() const;
  // The open collection's database file; empty when closed.
  const QString& DatabaseFile() const { return FDatabaseFile; }
  // The open archive; null when closed.
  archive::TParcelon* Archive() const { return FArchive.get(); }
  const QString& ArchivePath() const { return FArchivePath; }
  // The file the open dialog shows first.
  const QString& DialogFileName() const { return FDialogFileName; }

  // "Location" of section "Database".
  void WriteLocation(const QString& Location);

 private:
  // The password question; false when the opening ends here.
  bool AskPassword(const QString& DatabaseFile, std::string& Password);
  // The password the database component still holds, when it opens the file.
  bool PasswordStillFits(std::string& Password);
  // Opens the tables, the archive and the tree; raises on failure.
  // ArchiveStage tells, when it raised, whether the archive failed.
  void OpenParts(const QString& DatabaseFile, const std::string& Password, bool& ArchiveStage);
  // Undoes a failed opening: everything closed, nothing written.
  void CloseParts() noexcept;
  // Tells the user the file and the cause and offers what may mend it.
  void ReportOpenFailure(const QString& DatabaseFile, const QString& Cause, bool ArchiveFailed,
                         const std::string& Password);
  void Message(const QString& Text, bool Error = true);

  TDataForm& FDataForm;
  ui::TDialogService& FDialogs;
  const ui::settings::TSettingsFile& FSettings;
  ui::tree::TNodeTree& FTree;
  TfrmPassword& FPassword;
  std::unique_ptr<archive::TParcelon> FArchive;  // the open collection's archive
  QString FDatabaseFile;                          // open collection; empty when closed
  QString FArchivePath;                           // its archive
  QString FDialogFileName;                        // the open dialog's file name
};

}  // namespace kv::organizer
