// What the Windows 9x key service does when it stops, apart from its frame.
#pragma once

#include <windows.h>

// Long enough for any call that goes its way. One that has not returned by then waits for what may never
// come, such as a carrier whose lock another program holds; and the process, ending, frees its mutex, so that
// a new one can start. A store cut short leaves its container whole, as a power cut would.
constexpr DWORD CALLS_RETURN_MS = 30'000;

// Stops listening, and waits for the calls in progress to return, but no longer than `limit_ms`. Whether
// they all returned.
bool key_service_stop(DWORD limit_ms);
