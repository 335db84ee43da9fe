/*
 * Keeps one log per thread, owned by the outermost scope. A nested scope finds tActive set and
 * stays passive, so its steps join the outer log and are undone or kept with it.
 */
#include "engine/storage/tabledata/ZYRCascadeUndo.h"

#include <exception>

namespace kv::engine {

namespace {
thread_local TZYRCascadeUndo* tActive = nullptr;
}  // namespace

TZYRCascadeUndo* TZYRCascadeUndo::Active() noexcept { return tActive; }

void TZYRCascadeUndo::Add(std::function<void()> Undo, std::function<void()> Keep) {
  FSteps.push_back({std::move(Undo), std::move(Keep)});
}

TZYRCascadeUndoScope::TZYRCascadeUndoScope() {
  if (tActive != nullptr) return;
  tActive = &FOwn;
  FOwner = true;
}

TZYRCascadeUndoScope::~TZYRCascadeUndoScope() {
  if (!FOwner) return;
  // Cleared before the undos run: Active() answers nil to them, so nothing they do is added to the
  // list being walked.
  tActive = nullptr;
  std::vector<TZYRCascadeUndo::TStep>& steps = FOwn.FSteps;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      if (it->Undo) it->Undo();
    } catch (...) {
      // The failure that brought us here is the one the caller hears of.
    }
  }
}

void TZYRCascadeUndoScope::Keep() {
  if (!FOwner) return;
  tActive = nullptr;
  // Given up before the keeps run, so that the destructor undoes nothing even when one raises.
  FOwner = false;
  std::vector<TZYRCascadeUndo::TStep> steps = std::move(FOwn.FSteps);
  std::exception_ptr first;
  for (TZYRCascadeUndo::TStep& step : steps) {
    try {
      if (step.Keep) step.Keep();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kv::engine
