#include "support/fault_guard.h"

#include <array>

#include "support/last_error.h"
#include "support/thread_slot.h"

extern "C" int guarded_call(void (*work)(void*), void* argument, volatile DWORD* code);

// What the thread holds inside one guard. The list lives in the guard's own frame, because the frames of
// the Held objects are gone by the time the guard has caught a fault.
struct FaultScope {
  struct Entry {
    Held::Release release;
    void* object;
  };
  std::array<Entry, 32> held;
  size_t count = 0;
};

namespace {

[[gnu::init_priority(101)]] const ThreadSlot innermost_scope;

struct GuardedWork {
  void (*work)(void*);
  void* argument;
};

// On x86 clang's code keeps the stack aligned to four bytes, as the platform does, and GCC's takes sixteen
// for granted: the work's 64-bit locals would lie out of line.
[[gnu::force_align_arg_pointer]] void realigned(void* guarded) {
  const GuardedWork& call = *static_cast<GuardedWork*>(guarded);
  call.work(call.argument);
}

}  // namespace

Fault fault_guard_call(void (*work)(void*), void* argument) {
  FaultScope scope;
  const void* outer = innermost_scope.get();
  innermost_scope.set(&scope);
  DWORD code = 0;
  GuardedWork call = {work, argument};
  const bool came_back = guarded_call(realigned, &call, &code) != 0;
  innermost_scope.set(outer);
  if (came_back) return std::nullopt;

  while (scope.count > 0) {
    const FaultScope::Entry& entry = scope.held[--scope.count];
    fault_guard_call(entry.release, entry.object);  // one that faults too must not strand the others
  }
  return code;
}

Held::Held(Release release, void* object)
    : release_(release), object_(object), scope_(static_cast<FaultScope*>(innermost_scope.get())) {
  if (!scope_) return;
  if (scope_->count == scope_->held.size()) __builtin_trap();
  scope_->held[scope_->count++] = {release, object};
}

Held::~Held() {
  if (scope_) --scope_->count;
  const LastErrorKeeper keep;
  release_(object_);
}
