// nvinitsrv against the real key service, in real time: 20 seconds to the probe, 10 more to the start.
#include <gtest/gtest.h>

#include "init/watchdog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

TEST(InitializationService, StartsAKilledKeyServiceAgain) {
  install_suite();
  const ByteVector public_key = use_container("watched", CRYPT_NEWKEYSET);

  kill_service(KEY_SERVICE_NAME);
  EXPECT_FALSE(initsvc_probe_csp());

  ASSERT_TRUE(eventually([] { return service_status(KEY_SERVICE_NAME).dwCurrentState == SERVICE_RUNNING; }));
  EXPECT_EQ(use_container("watched"), public_key);
  EXPECT_EQ(service_status(INIT_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
}

}  // namespace
