// The thread that repeats the self-tests, and the gate that their outcome opens and closes.
#pragma once

#include "core/self_tests.h"

constexpr DWORD SELFTEST_VALIDITY_MS = 1'800'000;

// What the tester needs of the kernel. All of it lives until tester_stop has returned.
struct TesterHost {
  RandomRoot* root;
  const SecureBuffer* hash_start_vector;
  // Hands each tested parameter set to the selftest_*_set of its kind. Returns false at the first that cannot
  // be expanded.
  bool (*test_sets)(SelfTestRun& run);
  // Reseeds the root generator if the outside source allows, and stores its seed. The root's lock is held.
  void (*refresh_root)();
};

// Milliseconds that wrap around at 2^32.
using TesterClock = DWORD (*)();
DWORD tester_system_clock();

// The seconds between runs, from the setting "TesterPeriod".
DWORD tester_read_period();

// Starts the thread. Without a run now, everything counts as having just passed.
bool tester_start(const TesterHost& host, bool run_now = false, TesterClock clock = tester_system_clock);
// Waits for a run in progress, so the caller holds no lock that a run takes. Harmless if nothing was started.
void tester_stop();

// One run on the calling thread, between tester_start and tester_stop. The clock gives it its time.
void tester_run(TesterClock clock = tester_system_clock);

// Whether the last run passed and is recent enough; if not, NTE_FAIL and DETAIL_SELFTEST.
bool tester_gate(TesterClock clock = tester_system_clock);

// Bits of the last run, however old. Before the first start all are set.
SelfTestBits tester_result_bits(SelfTestBits mask);
inline bool tester_passed(SelfTestBits mask) { return tester_result_bits(mask) == mask; }
