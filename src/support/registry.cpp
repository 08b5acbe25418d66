#include "support/registry.h"

#include <cstring>

#include "support/last_error.h"

namespace {

bool succeeded(LSTATUS status) {
  if (status != ERROR_SUCCESS) return fail(status);
  return true;
}

bool gone(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || succeeded(status); }

bool get_value(HKEY key, const char* name, void* data, DWORD& size) {
  return succeeded(RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &size));
}

bool set_value(HKEY key, const char* name, DWORD type, const void* data, size_t size) {
  return succeeded(
      RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)));
}

}  // namespace

RegistryKey registry_open(HKEY parent, const char* path, REGSAM access) {
  HKEY key = nullptr;
  if (!succeeded(RegOpenKeyExA(parent, path, 0, access, &key))) return nullptr;
  return RegistryKey(key);
}

RegistryKey registry_create(HKEY parent, const char* path, REGSAM access, SECURITY_ATTRIBUTES* security) {
  HKEY key = nullptr;
  if (!succeeded(RegCreateKeyExA(parent, path, 0, nullptr, 0, access, security, &key, nullptr))) {
    return nullptr;
  }
  return RegistryKey(key);
}

bool registry_subkey_name(HKEY key, DWORD index, std::span<char> name) {
  return succeeded(RegEnumKeyA(key, index, name.data(), static_cast<DWORD>(name.size())));
}

bool registry_get_text(HKEY key, const char* name, std::span<char> text) {
  if (text.empty()) return fail(ERROR_MORE_DATA);
  DWORD size = static_cast<DWORD>(text.size());
  const bool read = get_value(key, name, text.data(), size);
  const size_t length = read ? strnlen(text.data(), size) : 0;
  const bool fits = length < text.size();
  text[fits ? length : 0] = '\0';
  if (!fits) return fail(ERROR_MORE_DATA);
  return read;
}

bool registry_get_word(HKEY key, const char* name, DWORD& word) {
  DWORD value = 0;
  if (!registry_get_bytes(key, name, mutable_bytes_of(value))) return false;
  word = value;
  return true;
}

bool registry_get_bytes(HKEY key, const char* name, MutableBytes bytes) {
  DWORD size = static_cast<DWORD>(bytes.size());
  if (!get_value(key, name, bytes.data(), size)) return false;
  if (size != bytes.size()) return fail(ERROR_INVALID_DATA);
  return true;
}

bool registry_set_text(HKEY key, const char* name, const char* text) {
  return set_value(key, name, REG_SZ, text, std::strlen(text));
}

bool registry_set_word(HKEY key, const char* name, DWORD word) {
  return set_value(key, name, REG_DWORD, &word, sizeof word);
}

bool registry_delete_key(HKEY parent, const char* path) { return gone(RegDeleteKeyA(parent, path)); }

bool registry_delete_value(HKEY key, const char* name) { return gone(RegDeleteValueA(key, name)); }
