// TFieldLink: binds one control to one field of a data source's current
// record. It shows the field's value whenever the record moves or the field
// changes, enables the control while the data set is open and makes it
// read-only where the field cannot be changed. When the user changes the
// control, the data set is put into edit (auto-edit) and the control counts
// as modified; its value is written into the field before the next post or
// move ("update record"), and a cancel shows the stored value again.
//
// A control is shown a value again only when the field's value differs from
// the one it shows, or the user changed it: a post of what the control holds
// does not reload it (an editor keeps its caret and undo), a cancel does.
//
// Each control kind derives from it and supplies how a value is read from
// the field, shown, taken from the control and written; it calls Changed()
// from the control's change signal, connected once in its constructor, and
// Bind() at the end of its constructor.
#pragma once

#include <QVariant>
#include <QWidget>
#include <string>

#include "organizer/binding/DataLink.h"

namespace kv::organizer::binding {

class TFieldLink : public TDataLink {
  Q_OBJECT

 public:
  // The link belongs to its control and goes with it.
  TFieldLink(QWidget& Control, std::string FieldName);

  QWidget& Control() const { return FControl; }
  const std::string& FieldName() const { return FFieldName; }
  // Binds another field of the same source and shows it.
  void SetFieldName(const std::string& Name);
  // The bound field of the open data set; nil when closed or absent.
  kv::engine::sql::TZYRField* Field() const;

  // A read-only link never changes its field.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool ReadOnly);
  // The user changed the control since it was last shown or written.
  bool Modified() const { return FModified; }
  // Shows the field's value, dropping what the user changed.
  void Reset() { Load(true); }

 protected:
  // The field's value in the control's terms.
  virtual QVariant ReadField(kv::engine::sql::TZYRField& Field) = 0;
  virtual void Show(const QVariant& Value) = 0;
  // What the control holds now, and how it is stored; a control the user
  // cannot change needs neither.
  virtual QVariant ControlValue() const { return FShown; }
  virtual void WriteField(kv::engine::sql::TZYRField&, const QVariant&) {}
  // Whether the user may change the control; disabled or enabled by default.
  virtual void SetEditable(bool Editable) { FControl.setEnabled(FControl.isEnabled() && Editable); }

  // Joins the source and shows the field; the last step of a kind's constructor.
  void Bind(TDataSource* Source) { SetDataSource(Source); }
  // The control's value was changed (by the user, or by the program for a
  // control it fills, such as a picture): starts the edit, or puts the
  // stored value back where the field cannot be changed.
  void Changed();

  // Text fields: null reads as empty text, empty text is stored as null.
  static QString FieldText(kv::engine::sql::TZYRField& Field);
  static void SetFieldText(kv::engine::sql::TZYRField& Field, const QString& Text);
  // BLOB fields as bytes; empty bytes are stored as null.
  static QByteArray FieldBytes(kv::engine::sql::TZYRField& Field);
  static void SetFieldBytes(kv::engine::sql::TZYRField& Field, const QByteArray& Bytes);

 private:
  // Shows the field's value when it differs from the one shown, when the
  // control was changed, or always (Force).
  void Load(bool Force);
  void ActiveChanged() override;
  void DataSetChanged() override { Load(false); }
  void RecordChanged(kv::engine::sql::TZYRField* Field) override;
  void UpdateRecord() override;

  QWidget& FControl;          // owns this link
  std::string FFieldName;
  QVariant FShown;            // the field value the control shows
  bool FModified = false;     // the control holds a value not yet written
  bool FReadOnly = false;
  bool FLoading = false;      // the control is being shown a value
  bool FStartingEdit = false; // this link is putting the data set into edit
};

}  // namespace kv::organizer::binding
