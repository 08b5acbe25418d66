// The NT frame under the service control manager: service main, control handler, status and events.
#include <array>

#include "service/frame/command_line.h"
#include "service/nt/frame.h"
#include "support/rwlock.h"

namespace {

constexpr DWORD FIRST_WAIT_HINT_MS = 3000;

// The service's thread and the control handler both report. Without the lock, the handler could repeat a
// state that the service has just left.
struct StatusReports {
  StatusReports() { rwlock_init(lock); }

  RwLock lock;
  SERVICE_STATUS_HANDLE handle = nullptr;
  DWORD state = SERVICE_STOPPED;
  DWORD next_checkpoint = 1;
} reports;

WORD event_type(DWORD event) {
  constexpr int SEVERITY_SHIFT = 30;
  constexpr std::array<WORD, 4> TYPES = {EVENTLOG_INFORMATION_TYPE, EVENTLOG_INFORMATION_TYPE,
                                         EVENTLOG_WARNING_TYPE, EVENTLOG_ERROR_TYPE};
  return TYPES[event >> SEVERITY_SHIFT];
}

// A control can arrive just as the service ends by itself. Its last report, with the exit code, must stand.
void WINAPI svc_control_handler(DWORD control) {
  const bool stop = control == SERVICE_CONTROL_STOP;
  {
    const LockGuard guard(reports.lock);
    if (reports.state == SERVICE_STOPPED) return;
    svc_set_status(stop ? SERVICE_STOP_PENDING : reports.state, NO_ERROR, 0);
  }
  if (stop) ServiceStop();
}

void WINAPI svc_service_main(DWORD argc, char** argv) {
  reports.handle = RegisterServiceCtrlHandlerA(NT_SERVICE.name, svc_control_handler);
  if (reports.handle && svc_set_status(SERVICE_START_PENDING, NO_ERROR, FIRST_WAIT_HINT_MS)) {
    if (argc > 1 && argv[1][0] == '-' && frame_option_is(argv[1] + 1, OPTION_SETUP)) Sleep(SETUP_DELAY_MS);
    ServiceStart(argc, argv);
  }
  svc_set_status(SERVICE_STOPPED, GetLastError(), 0);
}

}  // namespace

bool svc_run_dispatcher() {
  const SERVICE_TABLE_ENTRYA services[] = {{const_cast<char*>(NT_SERVICE.name), svc_service_main}, {}};
  if (StartServiceCtrlDispatcherA(services)) return true;
  svc_report_event(NT_SERVICE.dispatcher_failed_event);
  return false;
}

bool svc_set_status(DWORD state, DWORD exit_code, DWORD wait_hint_ms) {
  bool reported;
  {
    const LockGuard guard(reports.lock);
    const bool settled = state == SERVICE_RUNNING || state == SERVICE_STOPPED;
    SERVICE_STATUS status = {
        .dwServiceType = SERVICE_WIN32_OWN_PROCESS,
        .dwCurrentState = state,
        .dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : DWORD{SERVICE_ACCEPT_STOP},
        .dwWin32ExitCode = exit_code,
        .dwCheckPoint = settled ? 0 : reports.next_checkpoint++,
        .dwWaitHint = wait_hint_ms,
    };
    reports.state = state;
    reported = SetServiceStatus(reports.handle, &status);
  }
  if (!reported) svc_report_event(NT_SERVICE.status_failed_event);
  SetLastError(NO_ERROR);
  return reported;
}

void svc_report_event(DWORD event, WORD category, const char* first, const char* second) {
  std::array<const char*, 2> insertions = {};
  WORD count = 0;
  if (first) insertions[count++] = first;
  if (second) insertions[count++] = second;

  using EventSource = OwnedHandle<HANDLE, DeregisterEventSource>;
  if (const EventSource source{RegisterEventSourceA(nullptr, NT_SERVICE.name)}) {
    ReportEventA(source.get(), event_type(event), category, event, nullptr, count, 0, insertions.data(),
                 nullptr);
  }
  SetLastError(NO_ERROR);
}
