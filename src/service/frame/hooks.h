// The ServiceHooks that both frames call. A frame is a program's entry; whatever is particular to one service
// is in functions with fixed names, which that program defines. Each frame's header adds its own.
#pragma once

#include <windows.h>

// Called by -regserver once the program is registered. On Windows 9x a failure undoes the registration.
bool ServiceSetup();
// The last step of -unregserver.
void ServiceRemoveCleanup();

// Whether the program has an option that the frame does not know, given without its '-' or '/'.
bool ServiceOptionTest(const char* option);
void ServiceOptionRun(HINSTANCE instance, const char* option);
