// nvinitsrv against the real key service, in real time: 20 seconds to the probe, 10 more to the start.
#include <gtest/gtest.h>

#include "init/watchdog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

constexpr DWORD SETUP_WAIT_MS = 10'000;  // after an installation, before a host serves

TEST(InitializationService, StartsAKilledKeyServiceAgain) {
  install_suite();
  const ByteVector public_key = use_container("watched", CRYPT_NEWKEYSET);

  kill_service(KEY_SERVICE_NAME);
  EXPECT_FALSE(initsvc_probe_csp());

  // It is started as after an installation, with the wait that goes with it.
  ASSERT_TRUE(
      eventually([] { return service_status(KEY_SERVICE_NAME).dwCurrentState == SERVICE_START_PENDING; }));
  const DWORD restarted = GetTickCount();
  ASSERT_TRUE(
      eventually([] { return service_status(KEY_SERVICE_NAME).dwCurrentState != SERVICE_START_PENDING; }));
  constexpr DWORD SIGHTING_LAG_MS = 1000;  // between the start and the first look that sees it
  EXPECT_GE(GetTickCount() - restarted, SETUP_WAIT_MS - SIGHTING_LAG_MS);

  ASSERT_TRUE(eventually([] {
    Sleep(200);  // a probe is not cheap
    return initsvc_probe_csp();
  }));
  EXPECT_EQ(use_container("watched"), public_key);
  EXPECT_EQ(service_status(INIT_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});

  // Killed services do not stand in the installer's way.
  kill_service(INIT_SERVICE_NAME);
  kill_service(KEY_SERVICE_NAME);
  const ProgramResult removed = run_program({built_file("nvinstall.exe"), "-uninstall"});
  EXPECT_EQ(removed.exit_code, 0u) << removed.output;
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
}

}  // namespace
