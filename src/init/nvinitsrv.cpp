// The initialization service of NT: the watchdog in the NT frame. It installs and removes the key service
// along with itself, and reports to the event log.
#include <atomic>

#include "init/integrity_options.h"
#include "init/watchdog.h"
#include "nvinitsrv_events.h"
#include "service/frame/command_line.h"
#include "service/frame/services.h"
#include "service/nt/frame.h"
#include "support/text.h"

const NtServiceConfig NT_SERVICE = {
    .name = INIT_SERVICE_NAME,
    .display_name = "Norvane CSP Initialization Service",
    .type = SERVICE_WIN32_OWN_PROCESS,
    .dependency = KEY_SERVICE_NAME,
    .dispatcher_failed_event = EVENT_DISPATCHER_FAILED,
    .status_failed_event = EVENT_STATUS_FAILED,
};

namespace {

constexpr DWORD REGISTRATION_LIMIT_MS = 10'000;
constexpr DWORD KEY_SERVICE_START_LIMIT_MS = 3 * SETUP_DELAY_MS;
constexpr DWORD START_WAIT_HINT_MS = 1000;

// Never closed: the control handler may set it at any time.
std::atomic<HANDLE> stop_event;

// How the service ends: with an event in the log, and an exit code for the service control manager.
struct Ending {
  DWORD event;
  DWORD exit_code = NO_ERROR;
};

constexpr Ending FILES_CHANGED = {EVENT_INTEGRITY_FAILED, static_cast<DWORD>(TRUST_E_BAD_DIGEST)};

void run_key_service_program(const char* option) {
  if (const Handle process = frame_launch_app(KEY_SERVICE_FILE, option)) {
    WaitForSingleObject(process.get(), REGISTRATION_LIMIT_MS);
  }
}

bool initsvc_restart_key_service() {
  const ServiceHandle service = scm_open_service(KEY_SERVICE_NAME, SERVICE_START);
  return service && (scm_start_after_setup(service.get()) || last_error_is(ERROR_SERVICE_ALREADY_RUNNING));
}

void report_recovery(unsigned failed_probes) {
  std::array<char, sizeof "4294967295"> count;
  text_format(count, "%u", failed_probes);
  svc_report_event(EVENT_PROVIDER_RECOVERED, 0, count.data());
}

// After an installation both services sit out the same delay at nearly the same time. A probe that came
// first would fail for no good reason.
void wait_for_key_service() {
  SERVICE_STATUS status;
  scm_settled_status(KEY_SERVICE_NAME, KEY_SERVICE_START_LIMIT_MS, status);
}

void report_tags_not_made() { svc_report_event(EVENT_TAGS_NOT_WRITTEN); }

Ending watch(WORD checked_day) {
  const WatchdogHost host = {
      .stop_requested = watchdog_stop_by(stop_event),
      .restart_key_service = initsvc_restart_key_service,
      .report_outage = [] { svc_report_event(EVENT_PROVIDER_FAILED); },
      .report_recovery = report_recovery,
  };
  const WatchdogEnd end = watchdog_run(host, DayCheck::AFTER_PROBE, checked_day);
  if (end == WatchdogEnd::INTEGRITY_FAILED) return FILES_CHANGED;
  return {end == WatchdogEnd::GAVE_UP ? EVENT_GAVE_UP : EVENT_STOPPED};
}

Ending serve() {
  if (!initsvc_check_integrity()) return FILES_CHANGED;
  const WORD checked_day = initsvc_utc_day();
  wait_for_key_service();
  if (!initsvc_probe_csp()) return {EVENT_NO_PROVIDER_AT_START};

  stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  svc_set_status(SERVICE_START_PENDING, NO_ERROR, START_WAIT_HINT_MS);
  if (!stop_event) return {EVENT_NO_STOP_EVENT};

  svc_set_status(SERVICE_RUNNING, NO_ERROR, 0);
  svc_report_event(EVENT_STARTED);
  return watch(checked_day);
}

}  // namespace

void ServiceStart(DWORD /*argc*/, char** /*argv*/) {
  const Ending ending = serve();
  svc_report_event(ending.event);
  SetLastError(ending.exit_code);
}

void ServiceStop() {
  if (stop_event) SetEvent(stop_event);
}

void ServicePreInstall() { run_key_service_program(OPTION_INSTALL); }

bool ServiceSetup() {
  if (initsvc_make_tags()) return true;
  report_tags_not_made();
  return false;
}

void ServicePostRemove() { run_key_service_program(OPTION_UNINSTALL); }

void ServiceRemoveCleanup() {}

bool ServiceOptionTest(const char* option) { return initsvc_is_integrity_option(option); }

void ServiceOptionRun(HINSTANCE /*instance*/, const char* option) {
  initsvc_run_integrity_option(option, {
                                           .files_changed = [] { svc_report_event(EVENT_INTEGRITY_FAILED); },
                                           .tags_not_made = report_tags_not_made,
                                       });
}
