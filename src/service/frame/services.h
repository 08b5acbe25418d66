// Talking to NT's service control manager.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include "support/owned.h"

using ServiceHandle = OwnedHandle<SC_HANDLE, CloseServiceHandle>;

ServiceHandle scm_open(DWORD access);
ServiceHandle scm_open_service(const char* name, DWORD access);

// With the argument -setup.
bool scm_start_after_setup(SC_HANDLE service);

// Waits while the service is starting or stopping, but no longer than `limit_ms`, and gives its status then.
bool scm_settled_status(const char* name, DWORD limit_ms, SERVICE_STATUS& status);
