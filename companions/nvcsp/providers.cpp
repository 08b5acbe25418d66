#include "companions/nvcsp/providers.h"

#include <limits>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "companions/nvcsp/service.h"
#include "support/last_error.h"
#include "support/rwlock.h"

namespace {

constexpr size_t ENUMERATIONS = ENUMERATED_PARAMETERS.size();
// Room for the largest item of any of them.
using ItemBuffer = std::array<BYTE, sizeof(PROV_ENUMALGS_EX)>;

struct Provider {
  HCRYPTPROV handle;       // its name in the table
  uint32_t users;          // the table while it names it, and each call and release in progress; under
                           // the table's lock. The last of them ends it.
  ServiceContext context;  // empty while given back
  DWORD flags;             // of the acquisition
  bool may_give_back;      // a verification context, and none of its calls left anything that keeps it
  uint32_t closing;        // releases with flags that wait for the calls in progress; new calls wait for them
  bool released;           // by the caller, while calls may still be in progress: the last of them gives
                           // back the context that it uses
  uint32_t objects;        // the keys and hashes made in it and not destroyed
  uint32_t calls;          // in progress, outside the lock
  std::array<uint32_t, ENUMERATIONS> places;
  RwLock lock;  // guards all of the above, and is held around the calls that move an enumeration

  // On the list of spares, under its lock.
  bool spare;
  Provider* newer;
  Provider* older;
};

using OwnedProvider = std::unique_ptr<Provider>;

// The open contexts that hold nothing, the most recently used first.
struct Spares {
  Spares() { rwlock_init(lock); }
  Spares(const Spares&) = delete;
  ~Spares() { rwlock_delete(lock); }

  RwLock lock;
  Provider* newest = nullptr;
  Provider* oldest = nullptr;
  size_t count = 0;
};

Spares spares;

// The live providers by handle. A handle comes from a counter that never goes back, so one that was released
// or made up names none, rather than someone else's provider or memory that has been freed. A provider sits
// in the slot of its handle modulo the capacity, a power of two. No other lock is taken under the table's.
struct Table {
  Table() { rwlock_init(lock); }
  Table(const Table&) = delete;
  ~Table() { rwlock_delete(lock); }

  RwLock lock;
  std::unique_ptr<Provider*[]> slots;
  size_t capacity = 0;
  size_t count = 0;
  HCRYPTPROV last_handle = 0;
};

Table table;

Provider*& slot_of(HCRYPTPROV handle) { return table.slots[handle % table.capacity]; }

// Under the table's lock. Providers in different slots are in different slots of a table twice the size.
bool grow() {
  const size_t capacity = table.capacity ? 2 * table.capacity : 1;
  std::unique_ptr<Provider*[]> slots(new (std::nothrow) Provider*[capacity]());
  if (!slots) return false;
  for (Provider* provider : std::span(table.slots.get(), table.capacity)) {
    if (provider) slots[provider->handle % capacity] = provider;
  }
  table.slots = std::move(slots);
  table.capacity = capacity;
  return true;
}

// Names the provider, which then has two users: the table, and the acquisition until it has filed the
// provider and copied its handle. False once the counter has run out, which takes thousands of millions of
// acquisitions on x86, or where there is no memory for it.
bool name(Provider& provider) {
  const LockGuard guard(table.lock);
  if (2 * table.count >= table.capacity && !grow() && table.count == table.capacity) return false;
  do {
    if (table.last_handle == std::numeric_limits<HCRYPTPROV>::max()) return false;
    provider.handle = ++table.last_handle;
  } while (slot_of(provider.handle));
  slot_of(provider.handle) = &provider;
  ++table.count;
  provider.users = 2;
  return true;
}

// The provider that the handle names, with one user more; null if it names none.
Provider* use(HCRYPTPROV handle) {
  const LockGuard guard(table.lock);
  if (table.capacity == 0) return nullptr;
  Provider* provider = slot_of(handle);
  if (!provider || provider->handle != handle) return nullptr;
  ++provider->users;
  return provider;
}

void end(Provider* provider) {
  rwlock_delete(provider->lock);
  delete provider;
}

// One user fewer, and with `unname` the table as well, whose handle then names the provider no more. The last
// user ends it.
void leave(Provider* provider, bool unname = false) {
  bool last = false;
  {
    const LockGuard guard(table.lock);
    if (unname) {
      slot_of(provider->handle) = nullptr;
      --table.count;
    }
    provider->users -= unname ? 2 : 1;
    last = provider->users == 0;
  }
  if (last) end(provider);
}

bool holds_nothing(const Provider& provider) {
  return provider.context && provider.may_give_back && provider.objects == 0;
}

void unlink(Provider& provider) {
  if (!provider.spare) return;
  (provider.newer ? provider.newer->older : spares.newest) = provider.older;
  (provider.older ? provider.older->newer : spares.oldest) = provider.newer;
  provider.spare = false;
  --spares.count;
}

void link_newest(Provider& provider) {
  provider.older = spares.newest;
  provider.newer = nullptr;
  (spares.newest ? spares.newest->newer : spares.oldest) = &provider;
  spares.newest = &provider;
  provider.spare = true;
  ++spares.count;
}

// Takes the context of the oldest spare that no call is using; an empty one if every one is in use.
ServiceContext take_oldest_spare() {
  for (Provider* provider = spares.oldest; provider; provider = provider->newer) {
    if (!rwlock_try_enter(provider->lock, RWLOCK_READ_WRITE)) continue;
    ServiceContext context;
    if (provider->calls == 0) {
      unlink(*provider);
      context = std::exchange(provider->context, {});
    }
    rwlock_leave(provider->lock, RWLOCK_READ_WRITE);
    if (context) return context;
  }
  return {};
}

// Files the provider, whose lock the caller holds, as a spare or not. Returns the context of a spare beyond
// those kept, for the caller to give back: one call adds one spare at most.
ServiceContext file(Provider& provider) {
  const LockGuard guard(spares.lock);
  unlink(provider);
  if (holds_nothing(provider)) link_newest(provider);
  return spares.count > SPARE_CONTEXTS ? take_oldest_spare() : ServiceContext{};
}

void give_back(ServiceContext context) {
  const LastErrorKeeper keep;
  if (context) service_release(context, 0);
}

// The service starts an enumeration again at CRYPT_FIRST (for the identifiers of parameter sets even where
// the next does not fit, for the algorithms only where it does) and after the last item, and moves it on with
// each item that it writes. None where the call's answer does not tell.
std::optional<uint32_t> place_after(uint32_t place, const CallEffect& call, bool succeeded, DWORD error) {
  const bool first = call.flags == CRYPT_FIRST;
  if (succeeded) return (first ? 0 : place) + 1;
  if (error == ERROR_NO_MORE_ITEMS) return 0;
  if (error == ERROR_MORE_DATA) return first && call.enumeration == Enumeration::PARAM_SETS ? 0 : place;
  return std::nullopt;
}

void note(Provider& provider, const CallEffect& effect, bool succeeded, DWORD error) {
  switch (effect.kind) {
    case CallEffect::NONE: break;
    case CallEffect::MAKES_OBJECT: provider.objects += succeeded; break;
    case CallEffect::ENDS_OBJECT:
      if (!succeeded) break;
      if (provider.objects == 0) provider.may_give_back = false;  // it held one that was never counted
      provider.objects -= provider.objects != 0;
      break;
    case CallEffect::STEPS: {
      uint32_t& place = provider.places[static_cast<size_t>(effect.enumeration)];
      const std::optional<uint32_t> after = place_after(place, effect, succeeded, error);
      if (!after) provider.may_give_back = false;
      place = after.value_or(place);
      break;
    }
    case CallEffect::LEAVES_STATE:
      if (succeeded) provider.may_give_back = false;
      break;
  }
}

// Moves a new context to where each enumeration of the old one stood.
bool replay_places(KeyServiceContext context, const Provider& provider) {
  for (size_t enumeration = 0; enumeration < ENUMERATIONS; ++enumeration) {
    for (uint32_t item = 0; item < provider.places[enumeration]; ++item) {
      ItemBuffer buffer{};  // the stubs send it as well
      RpcWord length = sizeof buffer;
      const DWORD flags = item == 0 ? CRYPT_FIRST : 0;
      if (!forward([&] {
            return rpc_get_prov_param(context, ENUMERATED_PARAMETERS[enumeration], buffer.data(), &length,
                                      flags);
          })) {
        return false;
      }
    }
  }
  return true;
}

// Under the provider's lock.
bool reopen(Provider& provider) {
  ServiceContext context;
  if (!service_acquire(&context, nullptr, provider.flags)) return false;
  if (!replay_places(context.handle, provider)) {
    give_back(context);
    return false;
  }
  provider.context = context;
  return true;
}

// Leaves the provider's lock and takes it again, for as long as `busy` holds.
template <class Busy>
void wait_while(Provider& provider, Busy busy) {
  while (busy()) {
    rwlock_leave(provider.lock, RWLOCK_READ_WRITE);
    Sleep(WAIT_STEP_MS);
    rwlock_enter(provider.lock, RWLOCK_READ_WRITE);
  }
}

}  // namespace

bool provider_call(HCRYPTPROV handle, CallEffect effect, bool (*work)(KeyServiceContext, void*),
                   void* closure) {
  if (!handle) return work(nullptr, closure);  // the RPC runtime refuses it as it always did
  Provider* provider = use(handle);
  if (!provider) return fail(NTE_BAD_UID);

  // A call that moves an enumeration keeps the lock, so that the places follow the service's order.
  const bool serial = effect.kind == CallEffect::STEPS;
  rwlock_enter(provider->lock, RWLOCK_READ_WRITE);
  wait_while(*provider, [&] { return provider->closing != 0; });
  if (provider->released || (!provider->context && !reopen(*provider))) {
    if (provider->released) SetLastError(static_cast<DWORD>(NTE_BAD_UID));
    rwlock_leave(provider->lock, RWLOCK_READ_WRITE);
    const LastErrorKeeper keep;
    leave(provider);
    return false;
  }
  const KeyServiceContext context = provider->context.handle;
  ++provider->calls;
  if (!serial) rwlock_leave(provider->lock, RWLOCK_READ_WRITE);

  const bool succeeded = work(context, closure);
  const LastErrorKeeper keep;

  if (!serial) rwlock_enter(provider->lock, RWLOCK_READ_WRITE);
  --provider->calls;
  note(*provider, effect, succeeded, GetLastError());
  ServiceContext surplus;
  if (!provider->released) {
    surplus = file(*provider);
  } else if (provider->calls == 0) {
    surplus = std::exchange(provider->context, {});
  }
  rwlock_leave(provider->lock, RWLOCK_READ_WRITE);
  leave(provider);
  give_back(surplus);
  return succeeded;
}

bool provider_acquire(HCRYPTPROV* handle, const char* container, DWORD flags) {
  OwnedProvider provider(new (std::nothrow) Provider{});
  if (!provider) return fail(NTE_NO_MEMORY);
  if (!service_acquire(&provider->context, container, flags)) return false;
  if (!provider->context) {
    *handle = 0;
    return true;
  }
  constexpr DWORD ACQUISITION_KINDS = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET;
  provider->flags = flags;
  provider->may_give_back = !container && (flags & ACQUISITION_KINDS) == CRYPT_VERIFYCONTEXT;
  rwlock_init(provider->lock);
  if (!name(*provider)) {
    give_back(provider->context);
    rwlock_delete(provider->lock);
    return fail(NTE_NO_MEMORY);
  }
  // From here a made-up handle may find it, and release it before the caller has heard of it. Our own use
  // keeps it until we are done.
  Provider* named = provider.release();
  ServiceContext surplus;
  {
    const LockGuard guard(named->lock);
    if (!named->released) surplus = file(*named);
  }
  give_back(surplus);
  *handle = named->handle;
  leave(named);
  return true;
}

// Only the service can say what flags mean, so a context that was given back is opened again for them, and
// a release with flags goes to the service as soon as the calls in progress have ended: where the service
// releases the context, or says that it has none, the RPC runtime frees our half of it, and where the service
// does not answer, so do we. A release without flags does not wait: the last of the calls gives the context
// back. So none of them uses a context that has been freed.
bool provider_release(HCRYPTPROV handle, DWORD flags) {
  Provider* provider = use(handle);
  if (!provider) return fail(NTE_BAD_UID);
  ServiceContext surplus;
  bool released = true;
  bool ended = false;
  {
    const LockGuard guard(provider->lock);
    if (flags != 0) {
      ++provider->closing;
      wait_while(*provider, [&] { return provider->calls != 0; });
      --provider->closing;
    }
    if (provider->released) {
      released = fail(NTE_BAD_UID);  // by a release at the same time
    } else if (!provider->context && flags != 0 && !reopen(*provider)) {
      released = false;
    } else {
      if (provider->context && provider->calls == 0) released = service_release(provider->context, flags);
      if (!released && last_error_is(NTE_BAD_FLAGS)) {
        surplus = file(*provider);  // it goes on as it was
      } else {
        const LockGuard spares_guard(spares.lock);
        unlink(*provider);
        provider->released = true;
        ended = true;
      }
    }
  }
  const LastErrorKeeper keep;
  leave(provider, ended);
  give_back(surplus);
  return released;
}
