// The frame of an NT service: command line, installation, service main, status reports and the event log.
//
// A service is a GUI program that links nt_frame and supplies
// - NT_SERVICE, the hooks below and those of service/frame/hooks.h;
// - a resource script such as nvkeysrv.rc, which adds the display name to the strings of frame.rc;
// - its events in a file such as nvkeysrv_events.mc, through norvane_message_table.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include "service/frame/hooks.h"
#include "service/frame/names.h"

struct NtServiceConfig {
  const char* name;
  const char* display_name;  // stands in for the string resource
  DWORD type;                // at creation; the status always says "own process"
  const char* dependency;    // the one service that must run first
  DWORD dispatcher_failed_event;
  DWORD status_failed_event;
};

extern const NtServiceConfig NT_SERVICE;

// The first step of -regserver.
void ServicePreInstall();
// Called by -unregserver right after it has deleted the service.
void ServicePostRemove();
// The life of the service: it reports SERVICE_RUNNING itself and returns when the service is to end. The
// last error that it leaves is the service's exit code.
void ServiceStart(DWORD argc, char** argv);
// Makes ServiceStart return. Called on another thread.
void ServiceStop();

// Clears the last error if it succeeds, and logs an event if not.
bool svc_set_status(DWORD state, DWORD exit_code, DWORD wait_hint_ms);
// The event's type follows from the severity in its id. Clears the last error.
void svc_report_event(DWORD event, WORD category = 0, const char* first = nullptr,
                      const char* second = nullptr);

// The actions of the command line. The last two show a box when they fail.
bool svc_run_dispatcher();
bool svc_install(HINSTANCE instance);
bool svc_uninstall(HINSTANCE instance);
