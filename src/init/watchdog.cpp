#include "init/watchdog.h"

namespace {

constexpr DWORD PROBE_PERIOD_MS = 20'000;
// The key service is started at the first failed probe in a row and at every tenth after it. When the
// start at the 101st does not help either, the watchdog gives up.
constexpr unsigned PROBES_PER_RESTART = 10;
constexpr unsigned MOST_FAILED_PROBES = 101;

// Returns whether there is still hope.
bool probe_and_restart(const WatchdogHost& host, unsigned& failed_probes) {
  if (host.probe()) {
    if (failed_probes > 0) host.report_recovery(failed_probes);
    failed_probes = 0;
    return true;
  }
  if (failed_probes == MOST_FAILED_PROBES) return false;
  if (failed_probes == 0) host.report_outage();
  if (failed_probes % PROBES_PER_RESTART == 0) host.restart_key_service();
  ++failed_probes;
  return true;
}

bool intact_today(const WatchdogHost& host, WORD& checked_day) {
  const WORD today = host.utc_day();
  if (today != checked_day && !host.check_integrity()) return false;
  checked_day = today;
  return true;
}

}  // namespace

WatchdogEnd watchdog_run(const WatchdogHost& host, DayCheck order, WORD checked_day) {
  unsigned failed_probes = 0;
  while (!host.stop_requested(PROBE_PERIOD_MS)) {
    if (order == DayCheck::BEFORE_PROBE && !intact_today(host, checked_day)) {
      return WatchdogEnd::INTEGRITY_FAILED;
    }
    if (!probe_and_restart(host, failed_probes)) return WatchdogEnd::GAVE_UP;
    if (order == DayCheck::AFTER_PROBE && !intact_today(host, checked_day)) {
      return WatchdogEnd::INTEGRITY_FAILED;
    }
  }
  return WatchdogEnd::STOPPED;
}
