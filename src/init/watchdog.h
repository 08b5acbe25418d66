// The watchdog of nvinitsrv and nvloader: it probes the provider, starts the key service again when that
// stops answering, and checks the installed files once a day.
#pragma once

#include <windows.h>

#include <functional>

#include "init/probes.h"

// All that the watchdog sees and does. The reports may be left as they are.
struct WatchdogHost {
  // Waits that long at most, and says whether the watchdog is to stop.
  std::function<bool(DWORD wait_ms)> stop_requested;
  std::function<void()> restart_key_service;
  std::function<void()> report_outage = [] {};
  std::function<void(unsigned failed_probes)> report_recovery = [](unsigned /*failed_probes*/) {};

  std::function<bool()> probe = initsvc_probe_csp;
  std::function<bool()> check_integrity = initsvc_check_integrity;
  std::function<WORD()> utc_day = initsvc_utc_day;
};

enum class DayCheck { BEFORE_PROBE, AFTER_PROBE };
enum class WatchdogEnd { STOPPED, GAVE_UP, INTEGRITY_FAILED };

// `checked_day` is the day on which the files were last found intact.
WatchdogEnd watchdog_run(const WatchdogHost& host, DayCheck order, WORD checked_day);
