// The provider without the key service: inprocess_csp.dll, which has the kernel in it. A test that uses it
// NEEDS that target, which brings the companions. These throw when they cannot do their job.
#pragma once

#include <windows.h>

#include "support/provider.h"

// Gives kcmedia, kcrandom and kcsupport their App Paths entries.
void register_companions();

// Registers the companions, and the DLL as the provider of this name, and turns the password dialog off.
// Once loaded the DLL stays, so a process has one kernel in it.
void register_inprocess_csp(const char* provider = PROVIDER_NAME);

// The contexts, keys and hashes that callers hold in the DLL's kernel.
size_t inprocess_live_handles();
// How often an operation, such as "CPEncrypt", has been called; with null, all of them together.
size_t inprocess_calls(const char* operation = nullptr);
// How many of those the TLS package made itself, through its own binding.
size_t inprocess_package_calls(const char* operation = nullptr);
// Counts down with every call that destroys nothing; the one that brings it to 0 fails. For one thread only.
long& inprocess_calls_until_failure();

// Wine's chain engine acquires a context for each signature that it checks, and never releases it. From this
// call on it gets the same one each time, so it neither fills the heaps nor hides a leak of ours.
void inprocess_share_verifier();
