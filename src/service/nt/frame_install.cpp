// Installing and removing an NT service.
#include <optional>

#include "service/frame/boxes.h"
#include "service/frame/command_line.h"
#include "service/frame/services.h"
#include "service/nt/frame.h"
#include "service/nt/frame_boxes.h"
#include "service/nt/string_ids.h"
#include "support/registry.h"
#include "support/text.h"

namespace {

constexpr char LOAD_ORDER_GROUP[] = "Extended Base";
constexpr char EVENT_SOURCES_KEY[] = R"(System\CurrentControlSet\Services\EventLog\Application)";
constexpr DWORD STOP_POLL_MS = 1000;
constexpr int STOP_POLLS = 31;

// The string id of the step that failed, with the reason in the last error. Empty if all went well.
using FailedStep = std::optional<UINT>;

FailedStep stop_service(SC_HANDLE service) {
  SERVICE_STATUS status;
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    // Wine takes a killed service for running, and finds only its control pipe closed.
    const bool gone = last_error_is(ERROR_SERVICE_NOT_ACTIVE) || last_error_is(ERROR_NO_DATA);
    return gone ? FailedStep() : IDS_STEP_STOP;
  }
  for (int poll = 0; poll < STOP_POLLS; ++poll) {
    Sleep(STOP_POLL_MS);
    if (!QueryServiceStatus(service, &status)) return IDS_STEP_AWAIT_STOP;
    if (status.dwCurrentState == SERVICE_STOPPED) return {};
    if (status.dwCurrentState != SERVICE_STOP_PENDING) break;
  }
  SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
  return IDS_STEP_AWAIT_STOP;
}

// Stops and deletes the service, if there is one.
FailedStep remove_service(SC_HANDLE manager, bool& existed) {
  const ServiceHandle service(OpenServiceA(manager, NT_SERVICE.name, SERVICE_ALL_ACCESS));
  existed = service != nullptr;
  if (!service) return last_error_is(ERROR_SERVICE_DOES_NOT_EXIST) ? FailedStep() : IDS_STEP_OPEN_SERVICE;
  if (const FailedStep failed = stop_service(service.get())) return failed;
  return DeleteService(service.get()) ? FailedStep() : IDS_STEP_DELETE;
}

ServiceHandle create_service(HINSTANCE instance, SC_HANDLE manager, const char* command_line) {
  PathText dependencies = {};  // a list ends with a second terminator
  text_copy(dependencies, NT_SERVICE.dependency);
  const BoxText display_name = frame_text(instance, IDS_DISPLAY_NAME, NT_SERVICE.display_name);
  return ServiceHandle(CreateServiceA(manager, NT_SERVICE.name, display_name.data(), SERVICE_ALL_ACCESS,
                                      NT_SERVICE.type, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command_line,
                                      LOAD_ORDER_GROUP, nullptr, dependencies.data(), nullptr, nullptr));
}

bool svc_register_event_source(const char* module_path) {
  constexpr DWORD TYPES = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  PathText path;
  if (!text_format(path, "%s\\%s", EVENT_SOURCES_KEY, NT_SERVICE.name)) return false;
  const RegistryKey key = registry_create(HKEY_LOCAL_MACHINE, path.data(), KEY_ALL_ACCESS);
  return key && registry_set_text(key.get(), "EventMessageFile", module_path) &&
         registry_set_word(key.get(), "TypesSupported", TYPES);
}

FailedStep install(HINSTANCE instance) {
  ServicePreInstall();

  PathText path;
  PathText command_line;
  if (!frame_module_path(instance, path) ||
      !text_format(command_line, "\"%s\" -%s", path.data(), OPTION_RUN)) {
    return IDS_STEP_MODULE_NAME;
  }

  const ServiceHandle manager = scm_open(SC_MANAGER_ALL_ACCESS);
  if (!manager) return IDS_STEP_OPEN_MANAGER;
  bool existed;
  if (const FailedStep failed = remove_service(manager.get(), existed)) return failed;
  const ServiceHandle service = create_service(instance, manager.get(), command_line.data());
  if (!service) return IDS_STEP_CREATE;

  ServiceSetup();
  svc_register_event_source(path.data());
  return scm_start_after_setup(service.get()) ? FailedStep() : IDS_STEP_START;
}

// The event source stays, so that the records in the log can still be read.
FailedStep uninstall() {
  const ServiceHandle manager = scm_open(SC_MANAGER_ALL_ACCESS);
  if (!manager) return IDS_STEP_OPEN_MANAGER;
  bool existed;
  if (const FailedStep failed = remove_service(manager.get(), existed)) return failed;
  if (existed) {
    ServicePostRemove();
    ServiceRemoveCleanup();
  }
  return {};
}

bool conclude(HINSTANCE instance, FailedStep failed, UINT action) {
  if (failed) svc_error_box(instance, *failed, action);
  return !failed;
}

}  // namespace

bool svc_install(HINSTANCE instance) { return conclude(instance, install(instance), IDS_INSTALL_FAILED); }

bool svc_uninstall(HINSTANCE instance) { return conclude(instance, uninstall(), IDS_UNINSTALL_FAILED); }
