/*
 * Translates between the engine's day number plus milliseconds and the editor's date-time, and
 * completes short years. Values travel through ReadField and Show to the editor, and through
 * Changed and WriteField back to the field. An event filter expands a short year before the editor
 * handles the key or focus change that leaves it.
 */
#include "organizer/binding/DateTimeLink.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "engine/base/values/ZYRDataTypesDateTime.h"

namespace kv::organizer::binding {

using kv::engine::EmptyDayNumber;
using kv::engine::TZYRTimeStamp;
using kv::engine::TZYRVariant;

namespace {
// Julian day of the day before 0001-01-01, the engine's day number 0.
constexpr qint64 kDayNumberToJulian = 1721425;
}  // namespace

// Puts the year in the pivot's century, then moves it up by 100 if it falls before the pivot: 50
// gives 1950 and stays, 49 gives 1949 and becomes 2049.
int TDateTimeLink::FullYear(int TwoDigitYear) {
  const int century = kPivotYear / 100 * 100;  // 1900
  const int year = century + TwoDigitYear;
  return year < kPivotYear ? year + 100 : year;
}

TDateTimeLink::TDateTimeLink(QDateTimeEdit& Editor, TDataSource* Source, std::string FieldName)
    : TFieldLink(Editor, std::move(FieldName)), FEditor(Editor) {
  connect(&FEditor, &QDateTimeEdit::dateTimeChanged, this, &TDateTimeLink::Changed);
  FEditor.installEventFilter(this);
  Bind(Source);
}

QVariant TDateTimeLink::ReadField(kv::engine::sql::TZYRField& Field) {
  TZYRVariant v;
  Field.GetValue(v);
  if (v.IsNull()) return {};
  const TZYRTimeStamp s = v.GetAsTimeStamp();
  // A timestamp without a date part is treated like null, so the editor shows its minimum.
  if (s.Date == EmptyDayNumber) return {};
  // Zero or a negative time counts as midnight.
  const QTime time = s.Time > 0 ? QTime::fromMSecsSinceStartOfDay(s.Time) : QTime(0, 0);
  return QDateTime(QDate::fromJulianDay(s.Date + kDayNumberToJulian), time, FEditor.timeSpec());
}

void TDateTimeLink::Show(const QVariant& Value) {
  FEditor.setDateTime(Value.isValid() ? Value.toDateTime() : FEditor.minimumDateTime());
}

void TDateTimeLink::WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) {
  const QDateTime d = Value.toDateTime();
  TZYRVariant v;
  // The inverse of ReadField: 0001-01-01 is Julian day 1721426, so it is stored as day 1.
  v.SetAsTimeStamp(TZYRTimeStamp{int32_t(d.date().toJulianDay() - kDayNumberToJulian), d.time().msecsSinceStartOfDay()});
  Field.SetValue(v);
}

bool TDateTimeLink::eventFilter(QObject* Watched, QEvent* Event) {
  bool leaving = Event->type() == QEvent::FocusOut;
  if (Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    leaving = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
  }
  if (leaving) CompleteYear();
  // The event is passed on after the completion, so the key or focus change still has its usual
  // effect.
  return TFieldLink::eventFilter(Watched, Event);
}

void TDateTimeLink::CompleteYear() {
  const QString year = FEditor.sectionText(QDateTimeEdit::YearSection);
  // Three or more digits count as a full year and are left alone; the digit test also guards the
  // toInt below.
  if (year.isEmpty() || year.size() > 2 || !std::all_of(year.begin(), year.end(), [](QChar c) { return c.isDigit(); }))
    return;
  auto* edit = FEditor.findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  if (edit == nullptr || FEditor.isReadOnly()) return;
  // Typed over the section as the user would have: the editor takes it as
  // any typed text, and the edit starts as for typing.
  FEditor.setSelectedSection(QDateTimeEdit::YearSection);
  // Inserting replaces the selected year section, so "5" becomes "2005".
  edit->insert(QString::number(FullYear(year.toInt())));
}

}  // namespace kv::organizer::binding
