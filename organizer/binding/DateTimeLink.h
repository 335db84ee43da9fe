// TDateTimeLink: a date-time editor showing a date, time or date-time field
// (null shows the editor's minimum); a change edits the record. A year
// typed with one or two digits counts from 1950: 50 to 99 are 1950 to 1999,
// 0 to 49 are 2000 to 2049. It is completed when the user leaves the editor
// or its year (focus, Return, Enter, Tab). (The editor's year section takes
// no leading 0: 2005 is typed short as "5".)
#pragma once

#include <QDateTimeEdit>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

class TDateTimeLink : public TFieldLink {
  Q_OBJECT

 public:
  static constexpr int kPivotYear = 1950;
  // The full year of a year typed short (0 to 99).
  static int FullYear(int TwoDigitYear);

  TDateTimeLink(QDateTimeEdit& Editor, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override;
  void Show(const QVariant& Value) override;
  QVariant ControlValue() const override { return FEditor.dateTime(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override;
  void SetEditable(bool Editable) override { FEditor.setReadOnly(!Editable); }
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Writes a short year in the year section out in full.
  void CompleteYear();

  QDateTimeEdit& FEditor;
};

}  // namespace kv::organizer::binding
