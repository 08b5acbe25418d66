#include "carrier/integrity_key.h"

#include <array>

#include "support/provider.h"
#include "support/registry.h"

namespace {

using KeyBytes = std::array<uint8_t, GOST_KEY_SIZE>;

constexpr KeyBytes DEFAULT_INTEGRITY_KEY = {0x17, 0xB0, 0xEC, 0x07, 0xA4, 0xC6, 0xB2, 0xD6, 0x3D, 0x52, 0xEF,
                                            0xB3, 0x07, 0x6D, 0xE2, 0xC2, 0x22, 0x79, 0xB9, 0x20, 0x10, 0xF7,
                                            0x3E, 0xBB, 0x84, 0xC6, 0xDF, 0xE0, 0xCD, 0x7A, 0x61, 0xEE};

// With the process's own rights, whichever client the thread impersonates.
RegistryKey open_settings() {
  HANDLE token = nullptr;
  const Handle client(OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &token) ? token : nullptr);
  if (client) SetThreadToken(nullptr, nullptr);
  RegistryKey settings = registry_open(HKEY_LOCAL_MACHINE, CONTAINER_SETTINGS_KEY, KEY_QUERY_VALUE);
  const DWORD reason = GetLastError();
  if (client && !SetThreadToken(nullptr, client.get())) return fail(ERROR_CANNOT_IMPERSONATE);
  if (!settings) return fail(reason);
  return settings;
}

}  // namespace

OwnedSecret car_integrity_key_load() {
  Wiped<KeyBytes> value;
  const RegistryKey settings = open_settings();
  if (settings && registry_get_bytes(settings.get(), INTEGRITY_KEY_VALUE, value)) {
    return masked_create(nullptr, value);
  }
  if (!last_error_is(ERROR_FILE_NOT_FOUND)) return fail(NTE_BAD_PROVIDER);
  return masked_create(nullptr, DEFAULT_INTEGRITY_KEY);
}
