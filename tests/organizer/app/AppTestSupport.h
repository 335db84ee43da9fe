// Helpers of the application tests: the program's core application, Qt
// strings and files, and waiting on another process.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <functional>
#include <string>

namespace kv::organizer::apptest {

// The program's core application, made on first use and kept: Qt's globals
// may go first at exit.
inline QCoreApplication& App() {
  static int Argc = 1;
  static char Name[] = "organizer_app_tests";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication* A = new QCoreApplication(Argc, Argv);
  return *A;
}

inline QString Q(const std::string& S) { return QString::fromStdString(S); }

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFile(const QString& Name) {
  QFile F(Name);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

inline void WriteFile(const QString& Name, const QByteArray& Bytes) {
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  F.write(Bytes);
}

// Polls Done every PollMs until it holds (true) or TimeoutMs have passed (false).
inline bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 30000, int PollMs = 20) {
  QElapsedTimer T;
  T.start();
  while (!Done()) {
    if (T.elapsed() > TimeoutMs) return false;
    QThread::msleep(PollMs);
  }
  return true;
}

}  // namespace kv::organizer::apptest
