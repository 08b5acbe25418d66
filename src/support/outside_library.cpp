#include "support/outside_library.h"

#include <new>

#include "support/app_paths.h"
#include "support/registry.h"

namespace {

Library load_quietly(const char* path) {
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Library library(LoadLibraryA(path));
  SetErrorMode(previous_mode);
  return library;
}

}  // namespace

Library extlib_load_app_path(const char* file_name, unsigned flags) {
  const auto fall_back = [&] {
    return flags & EXTLIB_BARE_NAME_FALLBACK ? load_quietly(file_name) : nullptr;
  };

  const RegistryKey key = apppath_open_key(file_name, KEY_READ);
  if (!key) return fall_back();

  // An entry that is there but holds no path is a broken installation, not a reason to search.
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return nullptr;
  if (type != REG_SZ || size == 0) return nullptr;

  const size_t capacity = size_t{size} + 1;
  const std::unique_ptr<char[]> path(new (std::nothrow) char[capacity]);
  if (!path) return nullptr;
  if (!registry_get_text(key.get(), nullptr, {path.get(), capacity})) return fall_back();
  return path[0] != '\0' ? load_quietly(path.get()) : nullptr;
}
