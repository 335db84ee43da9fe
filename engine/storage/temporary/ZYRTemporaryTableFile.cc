#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

#include "engine/base/streams/ZYRFileStream.h"

namespace kv::engine {

std::unique_ptr<TZYRStream> CreateTemporaryTableFile() { return TZYRFileStream::CreateTemporary(); }

}  // namespace kv::engine
