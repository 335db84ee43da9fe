// TDataSource: what the controls of one data set hear of it. It observes the
// data set and hands every event on to the links bound through it: they
// show the current record, enable their controls while the data set is
// open, put it into edit when the user changes a value (auto-edit), write
// what they hold before a post or a move, and show it again after a cancel.
// The windows connect to its two signals once.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <vector>

#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::binding {

class TDataLink;

class TDataSource : public QObject, private kv::engine::sql::TZYRDataSetObserver {
  Q_OBJECT

 public:
  explicit TDataSource(QObject* Parent = nullptr);
  // A data set destroyed first leaves the source without one: its controls
  // are disabled, as for a closed data set.
  ~TDataSource() override;

  kv::engine::sql::TZYRDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(kv::engine::sql::TZYRDataSet* DataSet);

  // The data set is open: its controls are enabled and show it.
  bool Active() const { return FDataSet != nullptr && FDataSet->GetActive(); }
  kv::engine::sql::TZYRDataSetState State() const;
  bool Editing() const;
  // Open and not read-only.
  bool CanModify() const { return Active() && !FDataSet->GetReadOnly(); }

  // Puts the data set into edit (insert when it is empty) unless it already
  // edits or inserts.
  void Edit();

  // Where errors go that arise inside a control's signal, where they cannot
  // be raised (Qt does not carry exceptions through its signals): OnError
  // when set, else raised again from the event loop, where the
  // application's handler shows them.
  std::function<void(std::exception_ptr)> OnError;
  void ReportError(std::exception_ptr Error);

 signals:
  // The current record moved or changed: one field (Field) or all (nil).
  void DataChange(kv::engine::sql::TZYRField* Field);
  void StateChange();

 private:
  friend class TDataLink;
  void AddLink(TDataLink& Link);
  void RemoveLink(TDataLink& Link);
  // Calls Event on a copy of the links: a link may leave while it is told.
  template <class F>
  void ForEachLink(F&& Event);

  // TZYRDataSetObserver.
  void ActiveChanged(kv::engine::sql::TZYRDataSet&) override;
  void DataSetChanged(kv::engine::sql::TZYRDataSet&) override;
  void DataSetScrolled(kv::engine::sql::TZYRDataSet&, int32_t Distance) override;
  void RecordChanged(kv::engine::sql::TZYRDataSet&, kv::engine::sql::TZYRField* Field) override;
  void StateChanged(kv::engine::sql::TZYRDataSet&) override;
  void UpdateRecord(kv::engine::sql::TZYRDataSet&) override;
  void CheckBrowseMode(kv::engine::sql::TZYRDataSet&) override;
  void DataSetDestroying(kv::engine::sql::TZYRDataSet&) override;

  kv::engine::sql::TZYRDataSet* FDataSet = nullptr;  // not owned
  std::vector<TDataLink*> FLinks;                    // not owned; each leaves when it goes
};

}  // namespace kv::organizer::binding
