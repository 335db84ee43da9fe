// Shared by the sheet grid's tests: readable QString values in failure
// messages and the fixtures of the data folder.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <ostream>

#include "platform/ui/sheetgrid/import/XlsReader.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kv::ui::grid {

#ifdef KV_XLS_READER
// The workbook reader program of this build, for every test that imports.
inline const bool kXlsReaderSet = [] {
  SetXlsReaderProgram(KV_XLS_READER);
  return true;
}();
#endif

inline QString DataPath(const QString& Name) { return QString(KV_TEST_DATA) + "/" + Name; }

inline QByteArray ReadData(const QString& Name) {
  QFile F(DataPath(Name));
  EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Name.toStdString();
  return F.readAll();
}

}  // namespace kv::ui::grid
