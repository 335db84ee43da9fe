// Shared by the storage engine's fuzz targets: SQL services for code that
// asks nothing of the SQL layer.
#pragma once

#include <memory>

#include "engine/storage/sqlapi/ZYRSQLServices.h"

class TNoServices : public kv::engine::TZYRSQLServices {
 public:
  std::unique_ptr<kv::engine::TZYRInternalCursor> CreateLocalCursor() override { return nullptr; }
  std::unique_ptr<kv::engine::TZYRExpression> CreateExpression() override { return nullptr; }
  std::unique_ptr<kv::engine::TZYRLocalBLOBStream> CreateBLOBStream(
      std::unique_ptr<kv::engine::TZYRCompressedBLOBStream>, std::unique_ptr<kv::os::TStream>,
      kv::engine::TZYRCursor*, int, int32_t) override {
    return nullptr;
  }
  kv::engine::TZYRConstraintDef* CreateIndexConstraint(const kv::engine::TZYRIndexDef&,
                                                       kv::engine::TZYRConstraintDefs&) override {
    return nullptr;
  }
  std::unique_ptr<kv::engine::TZYRSQLParams> CreateSQLParams() override { return nullptr; }
};
