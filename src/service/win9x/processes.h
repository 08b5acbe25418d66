// The background processes of Windows 9x as other programs see them.
#pragma once

#include <span>

#include "service/frame/names.h"

bool svc9x_is_running(const Win9xNames& process);
// It has started successfully, and can be told to stop.
bool svc9x_is_serving(const Win9xNames& process);

// Whether the event exists, and so was set.
bool svc9x_signal_event(const char* name);
// Sets the process's stop event and, if it was serving, gives it time to end.
void svc9x_stop_and_wait(const Win9xNames& process);

// Values of the RunServices key, which must exist.
bool svc9x_runservices_set(const char* name, const char* text);
bool svc9x_runservices_get(const char* name, std::span<char> text);
bool svc9x_runservices_delete(const char* name);
