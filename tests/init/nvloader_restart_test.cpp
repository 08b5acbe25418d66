// nvloader against the real key service, in real time: 20 seconds to the probe.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

TEST(Loader, StartsAStoppedKeyServiceAgainUntilTheSuiteIsRemoved) {
  install_suite({"-win9x", "-unattended"});
  const ByteVector public_key = use_container("watched", CRYPT_NEWKEYSET);

  // By its process, since the loader may have started the next one before anyone looks.
  const Handle stopped(OpenProcess(SYNCHRONIZE, FALSE, win9x_process_id(KEY_SERVICE_9X_NAMES)));
  EXPECT_EQ(run_program({built_file(KEY_SERVICE_9X_FILE), "-unregserver"}).exit_code, 0u);
  ASSERT_EQ(WaitForSingleObject(stopped.get(), 60'000), WAIT_OBJECT_0);
  ASSERT_TRUE(eventually([] { return svc9x_is_serving(KEY_SERVICE_9X_NAMES); }));
  EXPECT_EQ(use_container("watched"), public_key);

  const ProgramResult removed = run_program({built_file("nvinstall.exe"), "-uninstall"});
  EXPECT_EQ(removed.exit_code, 0u) << removed.output;
  EXPECT_FALSE(svc9x_is_running(LOADER_NAMES));
  EXPECT_FALSE(svc9x_is_running(KEY_SERVICE_9X_NAMES));
  EXPECT_EQ(run_services_value(LOADER_NAMES), "");
}

}  // namespace
