// The provider handles that nvcsp.dll gives out, and the key service's contexts behind them.
//
// Under Wine the platform's chain engine acquires a verification context for each signature that it checks,
// and never releases it. So while a verification context holds nothing that an application could see in it,
// the library may give its context in the service back, keeping only the newest few of those open, and opens
// a new one, at the same places of its enumerations, when the handle is used again. A handle stays the same
// throughout; key and hash handles are the service's own, which it never issues twice.
#pragma once

#include <array>
#include <cstdint>

#include "service/rpc/endpoint.h"
#include "support/provider.h"

// How many verification contexts that hold nothing a process keeps open: enough for the few that an
// application uses again and again, few beside the hundreds that the platform forgets.
constexpr size_t SPARE_CONTEXTS = 8;

// The service's enumerations, each of which has a place of its own in a context, and their parameters.
enum class Enumeration : uint8_t { ALGORITHMS, ALGORITHMS_EXTENDED, PARAM_SETS, COUNT };
constexpr std::array<DWORD, static_cast<size_t>(Enumeration::COUNT)> ENUMERATED_PARAMETERS = {
    PP_ENUMALGS, PP_ENUMALGS_EX, PP_ENUM_PARAM_SETS};

// What a call leaves in its context besides its answer.
struct CallEffect {
  enum Kind : uint8_t {
    NONE,
    MAKES_OBJECT,  // a key or a hash, if it succeeds
    ENDS_OBJECT,   // if it succeeds
    STEPS,         // moves `enumeration` on, with these `flags`
    LEAVES_STATE,  // something that a new context would not have, if it succeeds: the context stays open
  } kind = NONE;
  Enumeration enumeration = Enumeration::COUNT;
  DWORD flags = 0;
};

// Runs `bool work(KeyServiceContext context, void* closure)`, which leaves its error as the last error, in
// the provider's context of the key service, opened again first if it was given back.
bool provider_call(HCRYPTPROV handle, CallEffect effect, bool (*work)(KeyServiceContext, void*),
                   void* closure);

// Its context in the service as a handle, or 0 where there is none (a deletion of a container).
bool provider_acquire(HCRYPTPROV* handle, const char* container, DWORD flags);
bool provider_release(HCRYPTPROV handle, DWORD flags);
