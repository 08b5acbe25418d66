// kcsupport.dll's registry, kept on the platform's.
//
// A section is a key below SUPPORT_REGISTRY_KEY. "\local" stands for "\global\USERS\<SID>" of the user
// that the calling thread runs as.
#include <windows.h>

#include <aclapi.h>

#include <array>
#include <new>

#include "companions/common/locations.h"
#include "companions/common/text_query.h"
#include "companions/kcsupport/user_branch.h"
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

RegistryKey open_key(HKEY parent, const char* path, REGSAM access, IfMissing missing) {
  return missing == IfMissing::CREATE ? registry_create(parent, path, access)
                                      : registry_open(parent, path, access);
}

RegistryKey open_global(std::string_view path, REGSAM access, IfMissing missing) {
  KeyPath key;
  if (!text_format(key, "%s%.*s", SUPPORT_REGISTRY_KEY, static_cast<int>(path.size()), path.data())) {
    return nullptr;
  }
  return open_key(HKEY_LOCAL_MACHINE, key.data(), access, missing);
}

RegistryKey open_local(std::string_view path, REGSAM access, IfMissing missing) {
  KeyPath key;
  if (!text_copy(key, path)) return nullptr;
  const RegistryKey users = open_global(R"(\global\USERS)", KEY_CREATE_SUB_KEY, missing);
  const RegistryKey branch = users ? user_branch_open(users.get(), missing) : nullptr;
  return branch ? open_key(branch.get(), key.data(), access, missing) : nullptr;
}

// The path may end with a separator.
RegistryKey open_section(std::string_view path, REGSAM access, IfMissing missing = IfMissing::FAIL) {
  if (!path.starts_with('\\')) return fail(ERROR_INVALID_PARAMETER);
  const bool local = path.starts_with(LOCAL_PREFIX);
  if (local) path.remove_prefix(LOCAL_PREFIX.size());
  if (path.ends_with('\\')) path.remove_suffix(1);
  return local ? open_local(path, access, missing) : open_global(path, access, missing);
}

// The path of a value up to its name, which follows directly.
std::string_view section_of(std::string_view value_path) {
  return value_path.substr(0, value_path.rfind('\\') + 1);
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
  if (!path) return KC_E_INVALID_PARAMETER;
  const std::string_view section_path = section_of(path);
  const RegistryKey section = open_section(section_path, KEY_QUERY_VALUE);
  if (!section) return failure(GetLastError(), KC_E_NO_SECTION);
  const LSTATUS status = read(section.get(), path + section_path.size());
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
  if (!path) return KC_E_INVALID_PARAMETER;
  const std::string_view section_path = section_of(path);
  const RegistryKey section = open_section(section_path, KEY_SET_VALUE, IfMissing::CREATE);
  if (!section) return failure(GetLastError());
  const LSTATUS status =
      RegSetValueExA(section.get(), path + section_path.size(), 0, REG_BINARY, data, length);
  return status == ERROR_SUCCESS ? KC_OK : failure(status);
}

// The list is protected: the right to read that everyone has on HKEY_LOCAL_MACHINE is not inherited into it.
KcStatus support_registry_put_acl(const char* path, ACL* access_list) {
  if (!path || !access_list) return KC_E_INVALID_PARAMETER;
  const RegistryKey section = open_section(path, KEY_ALL_ACCESS, IfMissing::CREATE);
  if (!section) return failure(GetLastError());
  const DWORD status = SetSecurityInfo(section.get(), SE_REGISTRY_KEY,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, access_list, nullptr);
  return status == ERROR_SUCCESS ? KC_OK : failure(status);
}

KcStatus support_registry_search_open(const char* path, KcSearch** search) {
  if (!path || !search) return KC_E_INVALID_PARAMETER;
  RegistryKey section = open_section(path, KEY_ENUMERATE_SUB_KEYS);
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
