/*
 * Passes data set events to the registered links first and then, for most events, to the windows
 * through signals. It observes one data set at a time, and links join and leave through AddLink
 * and RemoveLink. Pending control values are collected through UpdateRecord, either when the data
 * set asks for them or when it checks for browse mode during an edit.
 */
#include "organizer/binding/DataSource.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "organizer/binding/DataLink.h"

namespace kv::organizer::binding {

using kv::engine::sql::TZYRDataSet;
using kv::engine::sql::TZYRDataSetState;
using kv::engine::sql::TZYRField;

TDataSource::TDataSource(QObject* Parent) : QObject(Parent) {}

TDataSource::~TDataSource() {
  if (FDataSet != nullptr) FDataSet->RemoveObserver(*this);
  // Links may outlive the source. Clearing their pointer keeps their destructors from calling
  // RemoveLink on a destroyed object.
  for (TDataLink* l : FLinks) l->FSource = nullptr;
}

void TDataSource::SetDataSet(TZYRDataSet* DataSet) {
  if (DataSet == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->RemoveObserver(*this);
  FDataSet = DataSet;
  if (FDataSet != nullptr) FDataSet->AddObserver(*this);
  // Runs after the observer has moved, so links already see the new data set, or none, when they
  // reload.
  ForEachLink([](TDataLink& l) { l.ActiveChanged(); });
  emit StateChange();
  emit DataChange(nullptr);
}

TZYRDataSetState TDataSource::State() const {
  return FDataSet != nullptr ? FDataSet->GetState() : TZYRDataSetState::Inactive;
}

bool TDataSource::Editing() const {
  const TZYRDataSetState s = State();
  return s == TZYRDataSetState::Edit || s == TZYRDataSetState::Insert;
}

void TDataSource::Edit() {
  if (Active() && !Editing()) FDataSet->Edit();
}

void TDataSource::ReportError(std::exception_ptr Error) {
  if (OnError) return OnError(Error);
  // Controls signal only while an application runs.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [Error] { std::rethrow_exception(Error); }, Qt::QueuedConnection);
}

void TDataSource::AddLink(TDataLink& Link) {
  // A link already in the list is not added twice, so it hears each event once.
  if (std::find(FLinks.begin(), FLinks.end(), &Link) == FLinks.end()) FLinks.push_back(&Link);
}

void TDataSource::RemoveLink(TDataLink& Link) { FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), &Link), FLinks.end()); }

template <class F>
void TDataSource::ForEachLink(F&& Event) {
  // The copy keeps the iteration valid while FLinks changes. The search in FLinks skips a link
  // that left or was destroyed during an earlier call; one that joins meanwhile waits for the next
  // event.
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* l : links)
    if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end()) Event(*l);
}

void TDataSource::DataSetDestroying(TZYRDataSet&) {
  // The data set has let its observers go already: only forget it.
  FDataSet = nullptr;
  // FDataSet is null by now, so the links find the source inactive and do not touch the dying data
  // set.
  ForEachLink([](TDataLink& l) { l.ActiveChanged(); });
  emit StateChange();
  emit DataChange(nullptr);
}

void TDataSource::ActiveChanged(TZYRDataSet&) {
  ForEachLink([](TDataLink& l) { l.ActiveChanged(); });
}

// Links are told before the signal goes out, so a window's slot finds the controls already
// reloaded.
void TDataSource::DataSetChanged(TZYRDataSet&) {
  ForEachLink([](TDataLink& l) { l.DataSetChanged(); });
  emit DataChange(nullptr);
}

void TDataSource::DataSetScrolled(TZYRDataSet&, int32_t Distance) {
  ForEachLink([Distance](TDataLink& l) { l.DataSetScrolled(Distance); });
  emit DataChange(nullptr);
}

void TDataSource::RecordChanged(TZYRDataSet&, TZYRField* Field) {
  ForEachLink([Field](TDataLink& l) { l.RecordChanged(Field); });
  emit DataChange(Field);
}

void TDataSource::StateChanged(TZYRDataSet&) { emit StateChange(); }

// An exception from a link's write ends the loop and passes on to the data set; links after it are
// not asked.
void TDataSource::UpdateRecord(TZYRDataSet&) {
  ForEachLink([](TDataLink& l) { l.UpdateRecord(); });
}

void TDataSource::CheckBrowseMode(TZYRDataSet&) {
  // A move posts pending edits: what the controls hold goes with them.
  if (Editing()) ForEachLink([](TDataLink& l) { l.UpdateRecord(); });
}

}  // namespace kv::organizer::binding
