// The programs that the service works for, and the share of its handles and memory that each may hold.
//
// The heaps and the handle table serve every program on the machine. Without shares, one program that keeps
// what it acquires, or whose platform forgets to release it, would leave all the others with nothing.
#pragma once

#include "core/heaps.h"

// A client process, as the host names it. A process cannot pass for another, and it holds its contexts
// however many connections it makes; a user's identity would let one program of the user take the share of
// all the others.
using CallerId = DWORD;
// For a caller that the host cannot name. Each of its contexts has an account of its own.
constexpr CallerId CALLER_UNKNOWN = 0;

// What the contexts of one caller hold. It lives as long as they do.
struct CallerAccount {
  CallerId id;
  uint32_t references;          // its contexts and the acquisitions in progress, under the context-list lock
  std::atomic<size_t> handles;  // its contexts, and the keys and hashes on their lists
  HeapCount memory;             // what its operations took from the heaps and did not give back
  CallerAccount* next;
};

// The account of the caller that the host names, with one more reference. Null without memory for one.
CallerAccount* callers_join();
// One more reference to an account that has one.
void callers_hold(CallerAccount& account);
void callers_leave(CallerAccount* account);
using OwnedAccount = Owned<CallerAccount, callers_leave>;

// Whether the caller holds less than its share of the handles and of the memory.
bool callers_within_share(const CallerAccount& account);

// To the end of the scope, what this thread takes from the heaps or gives back counts for the account, or
// for nobody.
class CallerCharge : HeapCharge {
 public:
  CallerCharge() : HeapCharge(nullptr) {}
  explicit CallerCharge(CallerAccount& account) : HeapCharge(&account.memory) {}
};
