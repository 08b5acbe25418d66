// What the watchdogs look at in the running system: the provider, the installed files, the clock and the
// event that stops them. In a file of their own, so that a test of a host can stand in for them.
#pragma once

#include <windows.h>

#include <functional>

// Whether a context of the provider can be had through the platform, which needs the key service.
bool initsvc_probe_csp();
// Whether every catalog matches its files.
bool initsvc_check_integrity();
// The day of the month, by UTC.
WORD initsvc_utc_day();

// A host's `stop_requested` that waits on an event. A wait that fails stops the watchdog too.
std::function<bool(DWORD)> watchdog_stop_by(HANDLE event);
