// Reading and writing a data set's fields in Qt's terms (text as UTF-8,
// dates as local QDateTime, logical values, BLOB bytes), and locating a row
// by one integer key. Null reads as empty text, empty text is stored as null.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::binding {

// The engine's date-time (days since 30/12/1899) and back, as local time.
kv::engine::TDateTime ToDateTime(const QDateTime& Time);
QDateTime FromDateTime(kv::engine::TDateTime Time);

QString FieldString(kv::engine::sql::TZYRField& Field);
void SetFieldString(kv::engine::sql::TZYRField& Field, const QString& Text);
QByteArray FieldData(kv::engine::sql::TZYRField& Field);
void SetFieldData(kv::engine::sql::TZYRField& Field, const QByteArray& Bytes);
bool FieldBool(kv::engine::sql::TZYRField& Field);
void SetFieldBool(kv::engine::sql::TZYRField& Field, bool Value);

// Makes the row whose KeyField holds Key current; false (nothing moved) when none does.
bool LocateInt(kv::engine::sql::TZYRDataSet& DataSet, const std::string& KeyField, int64_t Key);

// Text cut to at most MaxBytes bytes of UTF-8, never inside a character.
QString CutToBytes(const QString& Text, int MaxBytes);

}  // namespace kv::organizer::binding
