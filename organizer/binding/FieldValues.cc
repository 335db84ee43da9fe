/*
 * Converts field values to and from Qt types for code that works on fields directly, without a
 * bound control. Empty text and empty bytes are stored as null, and null reads back as empty or
 * false.
 */
#include "organizer/binding/FieldValues.h"

#include <cmath>
#include <memory>

#include "engine/base/values/ZYRVariant.h"

namespace kv::organizer::binding {

using kv::engine::TDateTime;
using kv::engine::sql::TZYRField;

namespace {
// Julian day of 30/12/1899, the engine's date-time 0.
constexpr qint64 kDateTimeZeroJulian = 2415019;
constexpr double kMsecsPerDay = 86400000.0;
}  // namespace

// Whole days count from the zero date and the fraction is the part of the day: 31/12/1899 06:00
// local time gives 1.25.
TDateTime ToDateTime(const QDateTime& Time) {
  const QDateTime local = Time.toLocalTime();
  return double(local.date().toJulianDay() - kDateTimeZeroJulian) +
         double(local.time().msecsSinceStartOfDay()) / kMsecsPerDay;
}

QDateTime FromDateTime(TDateTime Time) {
  // Rounding down keeps the time of day positive before the zero date: -0.25 splits into day -1
  // and 0.75, which is 29/12/1899 18:00.
  const double days = std::floor(Time);
  int msecs = int(std::llround((Time - days) * kMsecsPerDay));
  qint64 day = qint64(days);
  // Rounding can reach a full 86400000 ms, which is no valid QTime; it becomes midnight of the
  // next day.
  if (msecs >= int(kMsecsPerDay)) msecs -= int(kMsecsPerDay), ++day;
  return QDateTime(QDate::fromJulianDay(day + kDateTimeZeroJulian), QTime::fromMSecsSinceStartOfDay(msecs));
}

QString FieldString(TZYRField& Field) {
  return Field.IsNull() ? QString() : QString::fromStdString(Field.GetAsString());
}

void SetFieldString(TZYRField& Field, const QString& Text) {
  if (Text.isEmpty())
    Field.Clear();
  else
    Field.SetAsString(Text.toStdString());
}

QByteArray FieldData(TZYRField& Field) {
  if (Field.IsNull()) return {};
  const std::string bytes = Field.GetAsBytes();
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void SetFieldData(TZYRField& Field, const QByteArray& Bytes) {
  if (Bytes.isEmpty())
    Field.Clear();
  else
    Field.SetAsBytes(std::string(Bytes.constData(), size_t(Bytes.size())));
}

bool FieldBool(TZYRField& Field) { return !Field.IsNull() && Field.GetAsLargeInt() != 0; }

void SetFieldBool(TZYRField& Field, bool Value) {
  kv::engine::TZYRVariant v;
  v.SetAsBoolean(Value);
  Field.SetValue(v);
}

bool LocateInt(kv::engine::sql::TZYRDataSet& DataSet, const std::string& KeyField, int64_t Key) {
  kv::engine::TZYRVariant v;
  v.SetAsLargeInt(Key);
  return DataSet.Locate(KeyField, {&v});
}

QString CutToBytes(const QString& Text, int MaxBytes) {
  QString out = Text;
  // Measured in UTF-8 but cut by UTF-16 units, so a character is never split: "aé" takes 3 bytes
  // and a limit of 2 leaves "a".
  while (out.toUtf8().size() > MaxBytes) {
    out.chop(1);
    // Removing the low half of a surrogate pair leaves a lone high half, which must go too.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  }
  return out;
}

}  // namespace kv::organizer::binding
