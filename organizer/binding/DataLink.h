// TDataLink: one party bound to a data source (a control's field link, the
// row source of a grid, the list of a lookup combo). The source tells it
// of every change of its data set; it leaves the source when it goes.
#pragma once

#include <QObject>
#include <cstdint>

#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::binding {

class TDataSource;

class TDataLink : public QObject {
  Q_OBJECT

 public:
  explicit TDataLink(QObject* Parent = nullptr);
  ~TDataLink() override;

  TDataSource* DataSource() const { return FSource; }
  // Leaves the old source, joins the new one and shows what it holds.
  void SetDataSource(TDataSource* Source);
  // Nil without a source.
  kv::engine::sql::TZYRDataSet* DataSet() const;
  bool Active() const;

 protected:
  friend class TDataSource;
  // Opened, closed, or bound to another source or data set.
  virtual void ActiveChanged() {}
  // Every row may differ (open, refresh, post, cancel, delete, a jump).
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled(int32_t /*Distance*/) { DataSetChanged(); }
  // One field of the current record changed, or all (nil).
  virtual void RecordChanged(kv::engine::sql::TZYRField* /*Field*/) {}
  // Before a post or a move: write what the control still holds.
  virtual void UpdateRecord() {}

 private:
  TDataSource* FSource = nullptr;  // not owned
};

}  // namespace kv::organizer::binding
