// What a provider hands a data set when it resolves one changed record: the
// kind of change and the action the update handler chooses.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::engine::sql {

class TZYRDataSet;

enum class TZYRUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum class TZYRUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// Applies the change of Delta's current record and says how it went.
using TZYRUpdateRecordEvent = std::function<void(TZYRDataSet& Delta, TZYRUpdateKind, TZYRUpdateAction&)>;

}  // namespace kv::engine::sql
