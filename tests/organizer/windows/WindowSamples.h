// The four small windows over a main window, as the program makes them.
#pragma once

#include <QMainWindow>
#include <utility>
#include <vector>

#include "organizer/operations/OperationGuard.h"
#include "organizer/windows/CompLevel.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/PasswordForm.h"
#include "organizer/windows/ProgressCancel.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::organizer::testing {

struct TWindows {
  bool App = (kv::testing::TestApp(), true);  // before any widget
  TOperationGuard Guard;
  QMainWindow Main;
  std::vector<std::pair<QString, QString>> Written;  // "Section/Key", value
  TfrmPassword* Password = new TfrmPassword(&Main);
  TFormCompLevel* CompLevel = new TFormCompLevel(
      [this](const QString& S, const QString& K, const QString& V) { Written.emplace_back(S + "/" + K, V); },
      &Main);
  TFormProgressCancel* Progress = new TFormProgressCancel(Guard, &Main);
  TfrmAdding* Adding = new TfrmAdding(Guard, &Main);

  std::vector<QDialog*> All() const { return {Password, CompLevel, Progress, Adding}; }
};

}  // namespace kv::organizer::testing
