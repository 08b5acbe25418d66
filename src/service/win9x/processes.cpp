#include "service/win9x/processes.h"

#include "support/registry.h"

namespace {

constexpr DWORD STOP_DELAY_MS = 2000;

RegistryKey open_run_services() {
  return registry_open(HKEY_LOCAL_MACHINE, RUN_SERVICES_KEY, KEY_ALL_ACCESS);
}

}  // namespace

bool svc9x_is_running(const Win9xNames& process) {
  return Handle(OpenMutexA(SYNCHRONIZE, FALSE, process.mutex)) != nullptr;
}

bool svc9x_is_serving(const Win9xNames& process) {
  return Handle(OpenEventA(SYNCHRONIZE, FALSE, process.stop_event)) != nullptr;
}

bool svc9x_signal_event(const char* name) {
  const Handle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name));
  return event && SetEvent(event.get());
}

void svc9x_stop_and_wait(const Win9xNames& process) {
  if (svc9x_signal_event(process.stop_event)) Sleep(STOP_DELAY_MS);
}

bool svc9x_runservices_set(const char* name, const char* text) {
  const RegistryKey key = open_run_services();
  return key && registry_set_text(key.get(), name, text);
}

bool svc9x_runservices_get(const char* name, std::span<char> text) {
  const RegistryKey key = open_run_services();
  return key && registry_get_text(key.get(), name, text);
}

bool svc9x_runservices_delete(const char* name) {
  const RegistryKey key = open_run_services();
  return key && registry_delete_value(key.get(), name);
}
