#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

#include "engine/base/streams/ZYRSpillFileStream.h"

namespace kv::engine {

std::unique_ptr<TZYRStream> CreateTemporaryTableFile() { return std::make_unique<TZYRSpillFileStream>(); }

}  // namespace kv::engine
