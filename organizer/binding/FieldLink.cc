#include "organizer/binding/FieldLink.h"

#include <utility>

#include "organizer/binding/DataSource.h"

namespace kv::organizer::binding {

using kv::engine::sql::TZYRField;

namespace {

// Sets a flag for the length of a scope, also when it is left by an error.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TFieldLink::TFieldLink(QWidget& Control, std::string FieldName)
    : TDataLink(&Control), FControl(Control), FFieldName(std::move(FieldName)) {}

void TFieldLink::SetFieldName(const std::string& Name) {
  FFieldName = Name;
  ActiveChanged();
}

TZYRField* TFieldLink::Field() const {
  return Active() ? DataSet()->FindField(FFieldName) : nullptr;
}

void TFieldLink::SetReadOnly(bool ReadOnly) {
  FReadOnly = ReadOnly;
  ActiveChanged();
}

void TFieldLink::ActiveChanged() {
  TZYRField* f = Field();
  FControl.setEnabled(f != nullptr);
  SetEditable(f != nullptr && !FReadOnly && DataSource()->CanModify() && !f->IsAutoInc());
  Load(true);
}

void TFieldLink::RecordChanged(TZYRField* Field) {
  if (Field == nullptr || Field == this->Field()) Load(false);
}

void TFieldLink::Load(bool Force) {
  // The edit this link starts may insert a record: what the user typed stays.
  if (FStartingEdit) return;
  TZYRField* f = Field();
  QVariant value = f != nullptr ? ReadField(*f) : QVariant();
  if (!Force && !FModified && value == FShown) return;
  FShown = std::move(value);
  FModified = false;
  TFlagScope loading(FLoading);
  Show(FShown);
}

void TFieldLink::Changed() {
  if (FLoading) return;
  TZYRField* f = Field();
  if (f == nullptr || FReadOnly || !DataSource()->CanModify() || f->IsAutoInc()) return Load(true);
  if (!DataSource()->Editing()) {
    try {
      TFlagScope starting(FStartingEdit);
      DataSource()->Edit();
    } catch (...) {
      Load(true);
      DataSource()->ReportError(std::current_exception());
      return;
    }
  }
  FModified = true;
}

void TFieldLink::UpdateRecord() {
  TZYRField* f = Field();
  if (!FModified || f == nullptr) return;
  // Marked written first: the field's change comes back to this link, which
  // then shows the value as stored (cut or converted) only where it differs.
  QVariant value = ControlValue();
  QVariant was = std::exchange(FShown, value);
  FModified = false;
  try {
    WriteField(*f, value);
  } catch (...) {
    FShown = std::move(was);
    FModified = true;
    throw;
  }
}

QString TFieldLink::FieldText(TZYRField& Field) { return QString::fromStdString(Field.GetAsString()); }

void TFieldLink::SetFieldText(TZYRField& Field, const QString& Text) {
  if (Text.isEmpty()) Field.Clear();
  else Field.SetAsString(Text.toStdString());
}

QByteArray TFieldLink::FieldBytes(TZYRField& Field) {
  const std::string bytes = Field.GetAsBytes();
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void TFieldLink::SetFieldBytes(TZYRField& Field, const QByteArray& Bytes) {
  if (Bytes.isEmpty()) Field.Clear();
  else Field.SetAsBytes(Bytes.toStdString());
}

}  // namespace kv::organizer::binding
