/*
 * Keeps a link registered with at most one source at a time and answers its data set questions
 * through that source.
 */
#include "organizer/binding/DataLink.h"

#include "organizer/binding/DataSource.h"

namespace kv::organizer::binding {

TDataLink::TDataLink(QObject* Parent) : QObject(Parent) {}

TDataLink::~TDataLink() {
  // A source destroyed earlier has already set FSource to null, so it is not called here.
  if (FSource != nullptr) FSource->RemoveLink(*this);
}

void TDataLink::SetDataSource(TDataSource* Source) {
  if (Source == FSource) return;
  if (FSource != nullptr) FSource->RemoveLink(*this);
  FSource = Source;
  if (FSource != nullptr) FSource->AddLink(*this);
  ActiveChanged();
}

kv::engine::sql::TZYRDataSet* TDataLink::DataSet() const { return FSource != nullptr ? FSource->DataSet() : nullptr; }

bool TDataLink::Active() const { return FSource != nullptr && FSource->Active(); }

}  // namespace kv::organizer::binding
