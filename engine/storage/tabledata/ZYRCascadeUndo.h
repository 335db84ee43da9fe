// TZYRCascadeUndo: what one outermost row change with foreign-key actions
// must take back if it fails, for the stores that keep rows outside the page
// store's statement (memory tables: their rows, and each table's own index
// page store).
//
// Invariants:
// - at most one log is active per thread: the one the outermost change with
//   actions opened (TZYRCascadeUndoScope); nested changes join it;
// - a step changed under the log registers its undo and its keep together;
//   a failed change runs the undos newest first, a kept one runs the keeps
//   oldest first; either way the log is then empty;
// - outside a cascade Active() is nil and nothing is recorded.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kv::engine {

class TZYRCascadeUndo {
 public:
  // The log of this thread's running cascade; nil when none runs.
  static TZYRCascadeUndo* Active() noexcept;
  // Undo puts the step back; Keep finishes it once the whole change stands.
  void Add(std::function<void()> Undo, std::function<void()> Keep);

 private:
  friend class TZYRCascadeUndoScope;
  struct TStep {
    std::function<void()> Undo;
    std::function<void()> Keep;
  };
  std::vector<TStep> FSteps;  // oldest first
};

// Opens the thread's log unless one is open (the outer change then owns it);
// taken back when left without Keep.
class TZYRCascadeUndoScope {
 public:
  TZYRCascadeUndoScope();
  ~TZYRCascadeUndoScope();
  TZYRCascadeUndoScope(const TZYRCascadeUndoScope&) = delete;
  TZYRCascadeUndoScope& operator=(const TZYRCascadeUndoScope&) = delete;
  // The whole change stands: every step is kept (the first failure of a
  // keep is raised once all ran).
  void Keep();

 private:
  TZYRCascadeUndo FOwn;  // the log, when this scope opened it
  bool FOwner = false;   // this scope opened the thread's log
};

}  // namespace kv::engine
