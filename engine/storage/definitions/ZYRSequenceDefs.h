// TZYRSequenceDefs: a table's sequences. The table data streams the
// sequences one by one; the collection's own stream holds only the count.
#pragma once

#include "engine/storage/definitions/ZYRMetaObjectDefs.h"
#include "engine/storage/definitions/ZYRSequenceDef.h"

namespace kv::engine {

class TZYRSequenceDefs : public TZYRMetaObjectDefsOf<TZYRSequenceDef> {
 public:
  TZYRSequenceDef* InternalAddCreated() override;
  TZYRSequenceDef* AddSequenceDef() { return InternalAddCreated(); }

 protected:
  const char* ClassName() const override { return "TZYRSequenceDefs"; }
};

}  // namespace kv::engine
