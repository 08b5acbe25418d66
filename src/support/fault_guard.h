// Catching structured exceptions: access faults, heap faults, the RPC runtime's errors.
//
// C++ destructors between a fault and its guard do not run. Memory is then abandoned, but a lock must not
// be, so whatever other threads could wait for is held through a Held, which the guard knows about.
#pragma once

#include <windows.h>

#include <optional>
#include <type_traits>

// The code of the exception that ended the work; empty if the work came back.
using Fault = std::optional<DWORD>;

Fault fault_guard_call(void (*work)(void*), void* argument);

template <class Work>
Fault fault_guard(Work work) {
  return fault_guard_call([](void* argument) { (*static_cast<Work*>(argument))(); }, &work);
}

struct FaultScope;

// Calls release(object) at the end of the scope, or when a fault passes through the scope to a guard.
class Held {
 public:
  using Release = void (*)(void* object);

  Held(Release release, void* object);
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();

 private:
  Release release_;
  void* object_;
  FaultScope* scope_;
};
