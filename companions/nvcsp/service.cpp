// Reaching the key service: the spellings of its endpoint, and acquiring and releasing its contexts.
#include "companions/nvcsp/service.h"

#include <algorithm>
#include <array>
#include <optional>

#include "service/rpc/binding.h"
#include "service/rpc/blocks.h"
#include "support/last_error.h"
#include "support/rwlock.h"
#include "support/thread_slot.h"

namespace {

// The endpoint's letters may be of either case: each pattern of cases is a spelling of its own.
using Endpoint = std::array<char, sizeof RPC_ENDPOINT>;
constexpr char CASE_BIT = 'a' ^ 'A';

constexpr bool is_letter(char character) {
  const char lower = static_cast<char>(character | CASE_BIT);
  return lower >= 'a' && lower <= 'z';
}

constexpr unsigned SPELLINGS = 1u << std::ranges::count_if(RPC_ENDPOINT, is_letter);
static_assert(SPELLINGS <= UINT16_MAX + 1u, "a spelling's number is kept in 16 bits");

Endpoint spell_endpoint(unsigned spelling) {
  Endpoint endpoint = std::to_array(RPC_ENDPOINT);
  for (char& character : endpoint) {
    if (!is_letter(character)) continue;
    if (spelling % 2) character ^= CASE_BIT;
    spelling /= 2;
  }
  return endpoint;
}

// Under Wine each connection costs the key service a thread, and each association keeps one open for as long
// as it has a context. So a process has associations of its own for at most this many contexts at a time,
// and the contexts beyond share them.
constexpr unsigned OWN_ASSOCIATIONS = 16;

// What uses each spelling.
struct Spellings {
  Spellings() { rwlock_init(lock); }
  Spellings(const Spellings&) = delete;
  ~Spellings() { rwlock_delete(lock); }

  RwLock lock;  // guards all of the below
  // The live contexts acquired through each spelling, and the acquisitions through it in progress.
  std::array<uint32_t, SPELLINGS> users{};
  // An acquisition through it has come back, so its association has settled on the group of its contexts.
  std::array<bool, SPELLINGS> settled{};
  unsigned in_use = 0;  // spellings with users
  unsigned next = 0;    // where the search for an unused one starts
};

Spellings spellings;

// The next unused spelling after the last taken, so that a spelling comes back only after all the others.
std::optional<uint16_t> next_unused_spelling() {
  for (unsigned step = 0; step < SPELLINGS; ++step) {
    const unsigned spelling = (spellings.next + step) % SPELLINGS;
    if (spellings.users[spelling] == 0) return static_cast<uint16_t>(spelling);
  }
  return std::nullopt;
}

// The settled spelling with the fewest users: a connection made for it joins the group of the others.
std::optional<uint16_t> shared_spelling() {
  std::optional<uint16_t> chosen;
  for (unsigned spelling = 0; spelling < SPELLINGS; ++spelling) {
    if (spellings.settled[spelling] && (!chosen || spellings.users[spelling] < spellings.users[*chosen])) {
      chosen = static_cast<uint16_t>(spelling);
    }
  }
  return chosen;
}

// A spelling for a new acquisition: an unused one, or where the process has as many associations as it
// keeps, a shared one if there is one to share. Empty only where every spelling waits for its first
// acquisition to come back.
std::optional<uint16_t> take_spelling() {
  const LockGuard guard(spellings.lock);
  std::optional<uint16_t> chosen;
  if (spellings.in_use >= OWN_ASSOCIATIONS) chosen = shared_spelling();
  if (!chosen && (chosen = next_unused_spelling())) {
    spellings.next = (*chosen + 1) % SPELLINGS;
    ++spellings.in_use;
  }
  if (chosen) ++spellings.users[*chosen];
  return chosen;
}

void settle_spelling(uint16_t spelling) {
  const LockGuard guard(spellings.lock);
  spellings.settled[spelling] = true;
}

// Without users a spelling has no association left: the last binding to it has gone. One that `clings` is
// shared no more.
void leave_spelling(uint16_t spelling, bool clings = false) {
  const LockGuard guard(spellings.lock);
  const bool unused = --spellings.users[spelling] == 0;
  if (unused || clings) spellings.settled[spelling] = false;
  spellings.in_use -= unused;
}

// After a service restarts, Wine's runtime can cling to an association with the service that is gone and
// fail every call through it unmade. That takes one with live contexts, which only a shared spelling has.
constexpr unsigned ATTEMPTS = 16;

// The binding of the acquisition that this thread is making. The stubs ask for it in the middle of the call,
// and pass on nothing that could say which.
const ThreadSlot binding_of_call;

}  // namespace

bool service_acquire(ServiceContext* context, const char* container, DWORD flags) {
  if (!binding_of_call.allocated()) return fail(NTE_NO_MEMORY);
  for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::optional<uint16_t> spelling;
    // Where none is free, the first acquisitions through those in use soon come back.
    while (!(spelling = take_spelling())) {
      Sleep(WAIT_STEP_MS);
    }
    *context = {.spelling = *spelling};
    bool acquired = false;
    if (const RpcBinding binding = rpc_bind(spell_endpoint(*spelling).data())) {
      binding_of_call.set(binding.get());
      acquired =
          forward([&] { return rpc_acquire_context(&context->handle, container, flags, nullptr, nullptr); });
      binding_of_call.set(nullptr);
    }
    // Our binding goes here; the context's own copy of it keeps the association.
    const LastErrorKeeper keep;
    if (*context) {
      settle_spelling(*spelling);
    } else {
      leave_spelling(*spelling, last_error_is(RPC_S_CALL_FAILED_DNE));
    }
    if (acquired || !last_error_is(RPC_S_CALL_FAILED_DNE)) return acquired;
  }
  return false;
}

bool service_release(ServiceContext& context, DWORD flags) {
  const uint16_t spelling = context.spelling;
  const bool released = forward([&] { return rpc_release_context(&context.handle, flags); });
  if (!released && context && !last_error_is(NTE_BAD_FLAGS)) {
    // The service is gone, and the caller will not try again. Our half holds an association, and its
    // connections.
    const LastErrorKeeper keep;
    fault_guard([&] { RpcSsDestroyClientContext(&context.handle); });
  }
  if (!context) leave_spelling(spelling);
  return released;
}

// The binding is the one that service_acquire made for the call, and frees itself: Wine's stubs hand this
// routine a null binding instead of the one they were given.
handle_t __RPC_USER RpcContainerName_bind(RpcContainerName /*container*/) {
  const handle_t binding = binding_of_call.get();
  if (!binding) RpcRaiseException(RPC_S_INVALID_BINDING);
  return binding;
}

void __RPC_USER RpcContainerName_unbind(RpcContainerName /*container*/, handle_t /*binding*/) {}

void* __RPC_USER MIDL_user_allocate(size_t size) { return rpc_block_allocate(size); }
void __RPC_USER MIDL_user_free(void* block) { rpc_block_free(block); }
