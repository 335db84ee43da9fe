// The QGuiApplication the codec tests need for fonts and images (no widgets).
#pragma once

#include <QGuiApplication>

namespace kv::ui::wp::testing {

inline QGuiApplication& GuiApp() {
  static int Argc = 1;
  static char Name[] = "kv_codec_test";
  static char* Argv[] = {Name, nullptr};
  static QGuiApplication* App = new QGuiApplication(Argc, Argv);  // never destroyed, as Qt wants
  return *App;
}

}  // namespace kv::ui::wp::testing
