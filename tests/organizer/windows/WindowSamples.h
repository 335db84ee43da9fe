// The four small windows over a main window, as the program makes them.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <string>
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

// What does not fit in Window, one line per control.
inline std::vector<std::string> Clipped(QWidget* Window) {
  std::vector<std::string> out;
  auto report = [&](QWidget* W, const QString& Text, int Need, int Room) {
    if (Need > Room)
      out.push_back(W->objectName().toStdString() + " \"" + Text.toStdString() + "\" needs " +
                    std::to_string(Need) + ", has " + std::to_string(Room));
  };
  for (QLabel* l : Window->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(Window) || l->text().isEmpty() || l->wordWrap()) continue;
    report(l, l->text(), l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
    report(l, l->text(), l->fontMetrics().height(), l->contentsRect().height());
  }
  // Buttons and check boxes draw their text within their size hint.
  for (QAbstractButton* b : Window->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(Window)) continue;
    report(b, b->text(), b->sizeHint().width(), b->width());
    report(b, b->text(), b->sizeHint().height(), b->height());
  }
  for (QComboBox* c : Window->findChildren<QComboBox*>()) {
    if (!c->isVisibleTo(Window)) continue;
    // The size hint holds the widest item beside the frame and the arrow.
    QString widest;
    for (int i = 0; i < c->count(); ++i)
      if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > c->fontMetrics().horizontalAdvance(widest))
        widest = c->itemText(i);
    report(c, widest, c->sizeHint().width(), c->width());
  }
  return out;
}

}  // namespace kv::organizer::testing
