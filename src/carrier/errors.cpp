#include "carrier/errors.h"

#include <array>

#include "carrier/resource_ids.h"
#include "support/own_module.h"
#include "support/text.h"

namespace {

constexpr int LONGEST_ERROR_FORMAT = 128;
// What callers have always been told when the carrier library cannot be loaded. The platform has a name for
// the number, but that one speaks of the revocation check.
constexpr DWORD CARRIER_LIBRARY_MISSING = 0x80092011;

DWORD platform_error(KcStatus status) {
  switch (status) {
    case KC_E_NO_MEMORY: return NTE_NO_MEMORY;
    case KC_E_NO_LIBRARY: return CARRIER_LIBRARY_MISSING;
    case KC_E_CANCELLED: return ERROR_CANCELLED;
    case KC_E_DEVICE: return ERROR_IO_DEVICE;
    case KC_E_NO_MEDIA: return ERROR_NO_MEDIA_IN_DRIVE;
    case KC_E_INVALID_MEDIA: return ERROR_INVALID_MEDIA;
    case KC_E_WRITE_PROTECT: return ERROR_WRITE_PROTECT;
    case KC_E_PASSWORD_REQUIRED:
    case KC_E_WRONG_PASSWORD: return ERROR_INVALID_PASSWORDNAME;
    case KC_E_END_OF_FILE: return ERROR_HANDLE_DISK_FULL;
    case KC_E_NO_FILE: return NTE_BAD_KEYSET;
    case KC_E_FILE_EXISTS: return NTE_EXISTS;
    default: return NTE_PROVIDER_DLL_FAIL;
  }
}

void describe_error(DWORD code, char* message) {
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                     CARRIER_MESSAGE_SIZE, nullptr) != 0) {
    return;
  }
  std::array<char, LONGEST_ERROR_FORMAT + 1> format;
  if (LoadStringA(own_module(), CAR_STRING_ERROR_CODE, format.data(), LONGEST_ERROR_FORMAT + 1) != 0) {
    text_format({message, CARRIER_MESSAGE_SIZE}, format.data(), static_cast<unsigned>(code));
  } else {
    text_copy({message, CARRIER_MESSAGE_SIZE}, "General fault.");
  }
}

}  // namespace

Failure car_map_status(const Carrier& carrier, KcStatus status) {
  if (status == KC_E_FILE_EXISTS) return car_fail(carrier, platform_error(status));
  DWORD length = CARRIER_MESSAGE_SIZE;
  if (carrier.message) kcmedia_error_a(carrier.reader, status, &length, carrier.message);
  return fail(platform_error(status));
}

Failure car_last_error_text(char* message) {
  const DWORD code = GetLastError();
  if (message) describe_error(code, message);
  return fail(code);
}

Failure car_error_text_default(char* message) {
  if (last_error_is(ERROR_SUCCESS)) SetLastError(NTE_BAD_KEY_STATE);
  return car_last_error_text(message);
}

Failure car_fail(const Carrier& carrier, DWORD code) {
  SetLastError(code);
  return car_last_error_text(carrier.message);
}

bool car_check(const Carrier& carrier, KcStatus status) {
  if (status != KC_OK) return car_map_status(carrier, status);
  return true;
}

KcStatus car_progress_step(const Carrier& carrier) {
  if (!carrier.progress) return KC_OK;
  ++carrier.progress->done;
  return carrier.progress->callback(carrier.progress);
}
