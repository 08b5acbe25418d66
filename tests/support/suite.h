// The installed suite, for system tests. Such a test NEEDS the target "shipped".
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <string>
#include <vector>

#include "service/win9x/processes.h"
#include "support/provider.h"
#include "tests/support/data.h"

// Installs the built files with nvinstall.exe and these options, and returns when they serve: after a good
// ten seconds, so a test program does it once. Throws with the installer's output if that fails.
void install_suite(const std::vector<std::string>& options = {"-unattended"});

// For a test that changes the suite's files.
void copy_suite(const std::string& folder);

// Opens the container or, with CRYPT_NEWKEYSET, makes it with a signature key. Signs and verifies with that
// key, and returns its public half. Throws if any of it fails.
ByteVector use_container(const char* name, DWORD flags = 0);

// Holds a signature that the suite made with the key of this spec over the hash against the reference: a
// mistake that our signing shared with our verification would pass CryptVerifySignature.
void expect_sound_signature(HCRYPTPROV provider, DWORD key_spec, HCRYPTHASH hash, const wchar_t* description,
                            Bytes signature);

// The RunServices value of a Windows 9x host; empty if it has none.
std::string run_services_value(const Win9xNames& host);

// The process of a Windows 9x host that serves; 0 if there is none.
DWORD win9x_process_id(const Win9xNames& host);

bool service_exists(const char* name);
// The rest is about NT services, and throws if there is none of that name.
SERVICE_STATUS_PROCESS service_status(const char* name);
// These return when the service has settled, in whatever state. It is started without the delay of -setup.
SERVICE_STATUS_PROCESS start_service(const char* name);
SERVICE_STATUS_PROCESS stop_service(const char* name);
// Ends its process, as a crash would. Wine goes on calling such a service running, but lets it be started.
void kill_service(const char* name);
