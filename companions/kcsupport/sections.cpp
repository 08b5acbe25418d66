// kcsupport.dll's registry, kept on the platform's.
//
// A section is a key below SUPPORT_REGISTRY_KEY. "\local" stands for "\global\USERS\<SID>" of the user
// that the calling thread runs as; the key service's access list on "\global\USERS" gives each such branch
// to the user who made it.
#include <windows.h>

#include <aclapi.h>

#include <array>
#include <cstring>
#include <new>

#include "companions/common/caller.h"
#include "companions/common/locations.h"
#include "companions/common/text_query.h"
#include "support/kcsupport.h"
#include "support/registry.h"
#include "support/text.h"

struct KcSearch {
  RegistryKey section;
  DWORD next_index;
};

namespace {

constexpr std::string_view LOCAL_PREFIX = R"(\local\)";
constexpr size_t LONGEST_TEXT = 1024;

using KeyPath = std::array<char, 2 * MAX_PATH>;

bool key_path(const char* path, KeyPath& key) {
  if (!path || path[0] != '\\') return fail(ERROR_INVALID_PARAMETER);
  if (!std::string_view(path).starts_with(LOCAL_PREFIX))
    return text_format(key, "%s%s", SUPPORT_REGISTRY_KEY, path);
  const LocalMemory<char> user = caller_sid_text();
  return user && text_format(key, R"(%s\global\USERS\%s\%s)", SUPPORT_REGISTRY_KEY, user.get(),
                             path + LOCAL_PREFIX.size());
}

// Splits the path of a value into its section's key and, returned, its name.
const char* value_path(const char* path, KeyPath& key) {
  if (!key_path(path, key)) return nullptr;
  char* separator = std::strrchr(key.data(), '\\');
  *separator = '\0';
  return separator + 1;
}

// Asked for a missing path, Wine wants the last key's access on every key along it, and "\global\USERS" lets
// users do no more than add their branch. So the missing keys are made one by one.
RegistryKey create_section(char* key, REGSAM access) {
  if (RegistryKey existing = registry_open(HKEY_LOCAL_MACHINE, key, access)) return existing;
  char* separator = std::strrchr(key, '\\');
  if (!separator || !last_error_is(ERROR_FILE_NOT_FOUND)) return nullptr;
  *separator = '\0';
  const RegistryKey parent = create_section(key, KEY_CREATE_SUB_KEY);
  return parent ? registry_create(parent.get(), separator + 1, access) : nullptr;
}

KcStatus failure(DWORD error, KcStatus if_absent = KC_E_FAILED) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_ITEMS: return if_absent;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_MORE_DATA: return KC_E_INVALID_PARAMETER;
    default: return KC_E_FAILED;
  }
}

// Has `LSTATUS read(HKEY section, const char* name)` read the value at `path`.
template <class Read>
KcStatus read_value(const char* path, Read read) {
  KeyPath key;
  const char* name = value_path(path, key);
  const RegistryKey section = name ? registry_open(HKEY_LOCAL_MACHINE, key.data(), KEY_QUERY_VALUE) : nullptr;
  if (!section) return failure(GetLastError(), KC_E_NO_SECTION);
  const LSTATUS status = read(section.get(), name);
  return status == ERROR_SUCCESS ? KC_OK : failure(status, KC_E_NO_VALUE);
}

}  // namespace

KcStatus support_registry_get_string(const char* path, DWORD* length, char* text) {
  std::array<char, LONGEST_TEXT + 1> stored;
  const KcStatus status = read_value(path, [&](HKEY section, const char* name) -> LSTATUS {
    return registry_get_text(section, name, stored) ? ERROR_SUCCESS : GetLastError();
  });
  return status == KC_OK ? text_query_answer(stored.data(), text, length) : status;
}

KcStatus support_registry_get_hex(const char* path, DWORD* length, BYTE* data) {
  if (!length) return KC_E_INVALID_PARAMETER;
  return read_value(path, [&](HKEY section, const char* name) {
    return RegQueryValueExA(section, name, nullptr, nullptr, data, length);
  });
}

KcStatus support_registry_put_hex(const char* path, DWORD length, const BYTE* data) {
  KeyPath key;
  const char* name = value_path(path, key);
  const RegistryKey section = name ? create_section(key.data(), KEY_SET_VALUE) : nullptr;
  if (!section) return failure(GetLastError());
  const LSTATUS status = RegSetValueExA(section.get(), name, 0, REG_BINARY, data, length);
  return status == ERROR_SUCCESS ? KC_OK : failure(status);
}

// The list is protected: the right to read that everyone has on HKEY_LOCAL_MACHINE is not inherited into it.
KcStatus support_registry_put_acl(const char* path, ACL* access_list) {
  KeyPath key;
  if (!access_list || !key_path(path, key)) return KC_E_INVALID_PARAMETER;
  const RegistryKey section = registry_create(HKEY_LOCAL_MACHINE, key.data(), KEY_ALL_ACCESS);
  if (!section) return failure(GetLastError());
  const DWORD status = SetSecurityInfo(section.get(), SE_REGISTRY_KEY,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, access_list, nullptr);
  return status == ERROR_SUCCESS ? KC_OK : failure(status);
}

KcStatus support_registry_search_open(const char* path, KcSearch** search) {
  KeyPath key;
  if (!search || !key_path(path, key)) return KC_E_INVALID_PARAMETER;
  RegistryKey section = registry_open(HKEY_LOCAL_MACHINE, key.data(), KEY_ENUMERATE_SUB_KEYS);
  if (!section) return failure(GetLastError(), KC_E_NO_SECTION);
  *search = new (std::nothrow) KcSearch{std::move(section), 0};
  return *search ? KC_OK : KC_E_NO_MEMORY;
}

KcStatus support_registry_get_section(KcSearch* search, DWORD capacity, char* name) {
  if (!search || !name) return KC_E_INVALID_PARAMETER;
  if (registry_subkey_name(search->section.get(), search->next_index++, {name, capacity})) return KC_OK;
  return failure(GetLastError(), KC_E_NO_SECTION);
}

KcStatus support_registry_search_close(KcSearch** search) {
  if (!search) return KC_E_INVALID_PARAMETER;
  delete *search;
  *search = nullptr;
  return KC_OK;
}
