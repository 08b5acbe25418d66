#include "service/frame/services.h"

ServiceHandle scm_open(DWORD access) { return ServiceHandle(OpenSCManagerA(nullptr, nullptr, access)); }

ServiceHandle scm_open_service(const char* name, DWORD access) {
  const ServiceHandle manager = scm_open(SC_MANAGER_CONNECT);
  return ServiceHandle(manager ? OpenServiceA(manager.get(), name, access) : nullptr);
}

bool scm_start_after_setup(SC_HANDLE service) {
  const char* argument = "-setup";
  return StartServiceA(service, 1, &argument);
}

bool scm_settled_status(const char* name, DWORD limit_ms, SERVICE_STATUS& status) {
  constexpr DWORD POLL_MS = 50;
  const ServiceHandle service = scm_open_service(name, SERVICE_QUERY_STATUS);
  const DWORD began = GetTickCount();
  while (service && QueryServiceStatus(service.get(), &status)) {
    const DWORD state = status.dwCurrentState;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    if (!pending || GetTickCount() - began >= limit_ms) return true;
    Sleep(POLL_MS);
  }
  return false;
}
