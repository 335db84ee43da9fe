// TfrmPassword: asks for a collection's password, in one of two modes named
// by its caption: "Get Password" (opening a protected collection) and
// "Change password" (the Set Password command, with the "Use Password" box).
// The box is emptied each time the window is shown, and Cancel cancels in
// both modes.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TfrmPassword : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kGetPassword = "Get Password";
  static constexpr const char* kChangePassword = "Change password";

  explicit TfrmPassword(QWidget* MainWindow = nullptr);

  // "Get Password": the typed password, or nothing when the user cancelled.
  std::optional<QString> GetPassword(ui::TDialogService& Dialogs);
  // "Change password": the box shows whether the collection is protected
  // now; OK hands the typed password and the box to OnChangePassword before
  // the window closes. False when the user cancelled.
  bool ChangePassword(ui::TDialogService& Dialogs, bool Protected);

  // The data module's password change (it reports its own errors).
  std::function<void(const QString& Password, bool UsePassword)> OnChangePassword;

  QLineEdit* Edit1;
  QCheckBox* FlatCheckBox1;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel

 private:
  void BitBtn1Click();
  // Already asking (a second request while the window shows): it is brought
  // to the front and left to the request under way, whose mode, text and
  // result a second use would overwrite. True then; the second request is
  // answered as cancelled.
  bool BringUpWhenShowing();
  // Empties the box and sets the mode's caption and check box.
  void Prepare(const char* Caption, bool ShowCheckBox);

  QLabel* FPicture;
  QLabel* FPrompt;
};

}  // namespace kv::organizer
