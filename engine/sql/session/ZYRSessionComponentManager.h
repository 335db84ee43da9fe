// TZYRSessionComponentManager: the context object of an active session. It
// carries nothing; a session is active exactly while it holds one.
#pragma once

namespace kv::engine::sql {

class TZYRSessionComponentManager {};

}  // namespace kv::engine::sql
