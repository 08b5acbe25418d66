// The loader of Windows 9x: the watchdog in the Windows 9x frame. It starts the key service, and reports in
// message boxes.
#include "init/integrity_options.h"
#include "init/nvloader_string_ids.h"
#include "init/watchdog.h"
#include "service/frame/boxes.h"
#include "service/frame/command_line.h"
#include "service/win9x/frame.h"
#include "service/win9x/processes.h"

const Win9xServiceConfig WIN9X_SERVICE = {
    .names = LOADER_NAMES,
    .display_name = "Norvane CSP Initialization Service",
};

namespace {

constexpr DWORD KEY_SERVICE_START_MS = 10'000;

// Written before the watcher thread starts.
WORD checked_day;

int initsvc9x_message_box(HINSTANCE instance, UINT id, UINT buttons = MB_OK) {
  const BoxText text = frame_text(instance, id, id == IDS_NO_PROVIDER ? "Setup Error" : "");
  return frame_box(instance, WIN9X_SERVICE.display_name, text.data(), ERROR_BOX_STYLE | buttons);
}

void initsvc9x_reboot_box(HINSTANCE instance, UINT id) {
  if (initsvc9x_message_box(instance, id, MB_YESNO) == IDYES) ExitWindowsEx(EWX_REBOOT, 0);
}

Handle initsvc9x_restart_key_service() { return frame_launch_app(KEY_SERVICE_9X_FILE, OPTION_RUN); }

}  // namespace

// The wait ends early only if the key service does.
void ServicePreServe() {
  if (svc9x_is_running(KEY_SERVICE_9X_NAMES)) return;
  if (const Handle process = initsvc9x_restart_key_service()) {
    WaitForSingleObject(process.get(), KEY_SERVICE_START_MS);
  }
}

bool ServiceStart(HINSTANCE instance) {
  if (!initsvc_check_integrity()) {
    initsvc9x_message_box(instance, IDS_FILES_CHANGED);
    return false;
  }
  checked_day = initsvc_utc_day();
  if (!initsvc_probe_csp()) {
    initsvc9x_message_box(instance, IDS_NO_PROVIDER);
    return false;
  }
  return true;
}

void ServiceWait(HINSTANCE instance, HANDLE stop_event) {
  const WatchdogHost host = {
      .stop_requested = watchdog_stop_by(stop_event),
      .restart_key_service = initsvc9x_restart_key_service,
  };
  if (watchdog_run(host, DayCheck::BEFORE_PROBE, checked_day) == WatchdogEnd::INTEGRITY_FAILED) {
    initsvc9x_reboot_box(instance, IDS_FILES_CHANGED_REBOOT);
  }
}

bool ServiceStop(HINSTANCE /*instance*/) { return true; }

// Missing tags do not undo the registration: the check at the first start tells the user.
bool ServiceSetup() {
  initsvc_make_tags();
  return true;
}

// The key service goes after the loader, which would start it again.
void ServiceRemoveCleanup() { svc9x_stop_and_wait(KEY_SERVICE_9X_NAMES); }

bool ServiceOptionTest(const char* option) { return initsvc_is_integrity_option(option); }

void ServiceOptionRun(HINSTANCE /*instance*/, const char* option) { initsvc_run_integrity_option(option); }
