// A pointer-sized value for each thread, in one of the platform's thread-local slots.
#pragma once

#include <windows.h>

#include "support/last_error.h"

// Unlike the compiler's thread_local this allocates nothing and leaves nothing behind in an unloaded DLL.
// Every thread starts with null; if the platform had no slot left, null is all it ever reads.
class ThreadSlot {
 public:
  ThreadSlot() = default;
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  ~ThreadSlot() {
    if (allocated()) TlsFree(index_);
  }

  bool allocated() const { return index_ != TLS_OUT_OF_INDEXES; }

  void* get() const {
    const LastErrorKeeper keep;  // TlsGetValue clears it
    return TlsGetValue(index_);
  }

  void set(const void* value) const { TlsSetValue(index_, const_cast<void*>(value)); }

 private:
  DWORD index_ = TlsAlloc();
};
