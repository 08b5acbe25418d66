#include "core/tester.h"

#include "core/error_detail.h"
#include "support/registry.h"

namespace {

constexpr char PERIOD_VALUE[] = "TesterPeriod";
constexpr DWORD DEFAULT_PERIOD = 600;
constexpr DWORD MAX_PERIOD = 900;  // so that a run can be late by a whole period before the gate closes
constexpr DWORD MS_PER_SECOND = 1000;

// It lives as long as the process, so the gate and the result bits can be asked at any time.
struct SelfTestState {
  SelfTestState() { rwlock_init(lock); }

  RwLock lock;  // guards the next two
  SelfTestBits bits = SELFTEST_ALL_PASSED;
  DWORD time = 0;

  TesterHost host = {};
  TesterClock clock = nullptr;
  DWORD period = 0;
  Handle stop_event;
  Handle thread;
} state;

void record_outcome(SelfTestBits bits, TesterClock clock) {
  const LockGuard lock(state.lock);
  state.bits = bits;
  state.time = clock();
}

// A fault ends the thread, and the gate closes once the last run has grown old.
DWORD WINAPI tester_thread(void* /*argument*/) {
  const Fault fault = fault_guard([] {
    while (WaitForSingleObject(state.stop_event.get(), state.period * MS_PER_SECOND) == WAIT_TIMEOUT) {
      tester_run(state.clock);
    }
  });
  return fault.value_or(0);
}

}  // namespace

DWORD tester_system_clock() { return GetTickCount(); }

DWORD tester_read_period() {
  const RegistryKey key = registry_open(HKEY_CURRENT_USER, PARAMETERS_KEY, KEY_READ);
  DWORD period = 0;
  if (!key || !registry_get_word(key.get(), PERIOD_VALUE, period)) {
    SetLastError(ERROR_SUCCESS);
    return DEFAULT_PERIOD;
  }
  return period <= MAX_PERIOD ? period : DEFAULT_PERIOD;
}

bool tester_start(const TesterHost& host, bool run_now, TesterClock clock) {
  state.host = host;
  state.clock = clock;
  if (run_now) {
    tester_run(clock);
  } else {
    record_outcome(SELFTEST_ALL_PASSED, clock);
  }

  state.period = tester_read_period();
  state.stop_event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!state.stop_event) return false;
  DWORD thread_id;  // Windows 9x insists on a place for it
  state.thread.reset(CreateThread(nullptr, 0, tester_thread, nullptr, 0, &thread_id));
  return state.thread != nullptr;
}

void tester_stop() {
  if (state.thread) {
    SetEvent(state.stop_event.get());
    WaitForSingleObject(state.thread.get(), INFINITE);
  }
  state.thread.reset();
  state.stop_event.reset();
}

void tester_run(TesterClock clock) {
  const TesterHost& host = state.host;
  SelfTestRun run = {*host.root, *host.hash_start_vector};
  if (!host.test_sets(run)) run.bits &= ~SELFTEST_ECB_ENC;
  selftest_random(run);
  {
    const LockGuard lock(host.root->lock);
    host.refresh_root();
  }
  record_outcome(run.bits, clock);
}

bool tester_gate(TesterClock clock) {
  // The clock is read under the lock, or a run that ends meanwhile would seem to lie in the future.
  const LockGuard lock(state.lock);
  if (state.bits != SELFTEST_ALL_PASSED || clock() - state.time > SELFTEST_VALIDITY_MS) {
    return fail(NTE_FAIL, DETAIL_SELFTEST);
  }
  return true;
}

SelfTestBits tester_result_bits(SelfTestBits mask) {
  const LockGuard lock(state.lock);
  return state.bits & mask;
}
