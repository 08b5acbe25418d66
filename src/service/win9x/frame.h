// The frame of a Windows 9x background process. There is no service control manager there: the program is
// started from the RunServices key, runs once, and keeps a hidden window until its stop event is set.
//
// Such a process is a GUI program that links win9x_frame and supplies
// - WIN9X_SERVICE, the hooks below and those of service/frame/hooks.h;
// - a resource script such as nvkeysrv9x.rc, which adds the display name to the strings of frame.rc.
#pragma once

#include <windows.h>

#include "service/frame/hooks.h"
#include "service/frame/names.h"

struct Win9xServiceConfig {
  Win9xNames names;
  const char* display_name;  // stands in for the string resource
};

extern const Win9xServiceConfig WIN9X_SERVICE;

// Serving is these four, in this order. It ends at once if ServiceStart fails.
void ServicePreServe();
bool ServiceStart(HINSTANCE instance);
// Runs on a thread of its own, and returns when serving is to end: at the latest when the event is set.
void ServiceWait(HINSTANCE instance, HANDLE stop_event);
bool ServiceStop(HINSTANCE instance);

// The actions of the command line.
void svc9x_run(HINSTANCE instance, bool after_setup);
void svc9x_stop_server();
bool svc9x_install(HINSTANCE instance);
void svc9x_uninstall();
