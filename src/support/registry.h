// Registry access. A failure leaves the registry's status in the thread's last error.
#pragma once

#include <windows.h>

#include <span>

#include "support/bytes.h"
#include "support/owned.h"

// Below HKEY_CURRENT_USER: the settings of the key service and of the TLS package.
inline constexpr char PARAMETERS_KEY[] = R"(Software\Norvane\Cryptography\CurrentVersion\Parameters)";

RegistryKey registry_open(HKEY parent, const char* path, REGSAM access);
// Opens the key if it exists. Only a new one gets the security attributes.
RegistryKey registry_create(HKEY parent, const char* path, REGSAM access,
                            SECURITY_ATTRIBUTES* security = nullptr);

// The name of subkey number `index`; ERROR_NO_MORE_ITEMS behind the last.
bool registry_subkey_name(HKEY key, DWORD index, std::span<char> name);

// The getters do not look at a value's type. A text is terminated whether or not it was stored so, and
// fails with ERROR_MORE_DATA if there is no room for that.
bool registry_get_text(HKEY key, const char* name, std::span<char> text);
bool registry_get_word(HKEY key, const char* name, DWORD& word);
// The value must have just that size.
bool registry_get_bytes(HKEY key, const char* name, MutableBytes bytes);

// Texts are stored without their terminator, as in every installation so far.
bool registry_set_text(HKEY key, const char* name, const char* text);
bool registry_set_word(HKEY key, const char* name, DWORD word);

// Deleting what is not there succeeds. A key must have no subkeys.
bool registry_delete_key(HKEY parent, const char* path);
bool registry_delete_value(HKEY key, const char* name);
