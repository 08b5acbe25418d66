// Contexts acquired and released by the thousand, one after another, as by a program that acquires one for
// each operation: the key service goes on serving it and others, and keeps nothing of the contexts once
// they are released, not even the threads that served them.
#include <windows.h>

#include <tlhelp32.h>

#include <thread>

#include "tests/system/application.h"

namespace {

constexpr int ACQUISITIONS = 20000;

struct Case {
  const char* name;
  bool container;  // or a verification context
  bool hold;       // another context of the process stays open throughout
};

constexpr Case CASES[] = {
    {"VerificationContexts", false, false},
    {"VerificationContextsBesideAHeldOne", false, true},
    {"AContainer", true, false},
    {"AContainerBesideAHeldContext", true, true},
};

DWORD threads_of(DWORD process) {
  const Handle snapshot = file_handle(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 thread = {.dwSize = sizeof thread};
  DWORD count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &thread); more;
       more = Thread32Next(snapshot.get(), &thread)) {
    count += thread.th32OwnerProcessID == process;
  }
  return count;
}

// The threads of the key service, once those that are ending have ended: no more than `most`, if it comes
// to that within ten seconds.
DWORD service_threads(DWORD most = 0) {
  constexpr auto STEP = std::chrono::milliseconds(100);
  constexpr int LOOKS = 100;
  const DWORD service = service_status(KEY_SERVICE_NAME).dwProcessId;
  DWORD count = threads_of(service);
  for (int look = 0; look < LOOKS && count > most; ++look) {
    std::this_thread::sleep_for(STEP);
    count = threads_of(service);
  }
  return count;
}

// The watchdog is stopped: its probes would come and go while the threads are counted.
class Acquisitions : public Installed, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    stop_service(INIT_SERVICE_NAME);
    ASSERT_EQ(start_service(KEY_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
  }
};

TEST_P(Acquisitions, LeaveTheServiceServingAndAsItWas) {
  const Case& tested = GetParam();
  std::optional<TemporaryContainer> container;
  if (tested.container) {
    container.emplace("by-the-thousand");
    key_generate(context_acquire(container->name(), 0), AT_SIGNATURE);
  }
  const char* name = container ? container->name() : nullptr;
  const DWORD flags = container ? 0 : CRYPT_VERIFYCONTEXT;
  CryptProvider held;
  if (tested.hold) held = verifier();
  const DWORD threads_at_start = service_threads();

  for (int acquisition = 1; acquisition <= ACQUISITIONS; ++acquisition) {
    CryptProvider context;
    ASSERT_TRUE(CryptAcquireContextA(context.put(), name, PROVIDER_NAME, PROVIDER_TYPE, flags))
        << "acquisition " << acquisition << " failed with " << std::hex << GetLastError();
  }
  if (held) {
    BYTE byte = 0;
    EXPECT_TRUE(CryptGenRandom(held, 1, &byte));
  }
  const ProgramResult other = run_program({built_file("sign_file.exe")});
  EXPECT_EQ(other.exit_code, 0u) << other.output;
  EXPECT_LE(service_threads(threads_at_start), threads_at_start);
}

INSTANTIATE_TEST_SUITE_P(, Acquisitions, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& tried) { return tried.param.name; });

}  // namespace
