#include "init/probes.h"

#include "support/integrity_catalog.h"
#include "support/provider.h"

bool initsvc_probe_csp() {
  HCRYPTPROV context = 0;
  if (!CryptAcquireContextA(&context, nullptr, PROVIDER_NAME, PROVIDER_TYPE,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  CryptReleaseContext(context, 0);
  return true;
}

bool initsvc_check_integrity() { return integr_check_all(nullptr, nullptr) != 0; }

WORD initsvc_utc_day() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now.wDay;
}

std::function<bool(DWORD)> watchdog_stop_by(HANDLE event) {
  return [event](DWORD wait_ms) { return WaitForSingleObject(event, wait_ms) != WAIT_TIMEOUT; };
}
