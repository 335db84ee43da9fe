// TPasswordCommand: "Set Password" of the main window. It asks for the new
// password in the password window ("Change password"), and a second time to
// confirm it; an empty password with "Use Password" checked is refused. The
// collection is then closed, both of its files are given the new password
// (TPasswordChange) with the progress window up, the outcome is told, and
// the collection opens again, asking for the password it now has.
#pragma once

#include <QString>

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::password {

enum class TPasswordChangeResult;

inline constexpr char kChangedMessage[] = "File encryption changed successfully.";
inline constexpr char kDatabaseFailedMessage[] =
    "Errors occurred while changing database settings. Original file restored, use RepairDatabase to fix errors.";
inline constexpr char kAbortedMessage[] = "Change database settings operation aborted.";
inline constexpr char kArchiveFailedMessage[] =
    "Error occurred while changing file encryption! Probably file needs repairing.";
inline constexpr char kEmptyPasswordMessage[] =
    "The password is empty. Type a password, or clear \"Use Password\" to remove the password.";
inline constexpr char kConfirmPrompt[] = "Type the new password again:";
inline constexpr char kMismatchMessage[] = "The two passwords differ; the password was not changed.";

class TPasswordCommand {
 public:
  explicit TPasswordCommand(TFrmMain& Main);

  // The command: asks, changes, reports and reopens. Nothing without an
  // open collection or while another long operation runs.
  void Run();

 private:
  // The new password typed twice; false when the change is not to be made.
  bool Ask(bool Protected, QString& NewPassword);
  void Report(TPasswordChangeResult Result);

  TFrmMain& FMain;
};

}  // namespace kv::organizer::password
