// The exports of setup.dll: the steps of an installation that need code. Texts are in the ANSI code page.
#pragma once

#include <windows.h>

extern "C" {
// Exported as GetFileVersion: re-tags an integrity catalog and returns the number of tags written.
DWORD WINAPI setup_get_file_version(const char* catalog);

BOOL WINAPI RegisterOIDInfo(const char* oid, const char* display_name, DWORD group, DWORD value,
                            DWORD extra_length, const BYTE* extra);
BOOL WINAPI UnregisterOIDInfo(const char* oid, DWORD group);

BOOL WINAPI RegisterOIDFunction(const char* library, const char* function, const char* oid,
                                const char* override_function);
BOOL WINAPI UnregisterOIDFunction(const char* function, const char* oid);
}
