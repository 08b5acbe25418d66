// The installed suite, for system tests. Such a test NEEDS the target "shipped".
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <string>
#include <vector>

// Installs the built files with nvinstall.exe and these options, and returns when they serve: after a good
// ten seconds, so a test program does it once. Throws with the installer's output if that fails.
void install_suite(const std::vector<std::string>& options = {"-unattended"});

// The rest is about NT services, and throws if there is none of that name.
SERVICE_STATUS_PROCESS service_status(const char* name);
// These return when the service has settled, in whatever state. It is started without the delay of -setup.
SERVICE_STATUS_PROCESS start_service(const char* name);
SERVICE_STATUS_PROCESS stop_service(const char* name);
// Ends its process, as a crash would.
void kill_service(const char* name);
