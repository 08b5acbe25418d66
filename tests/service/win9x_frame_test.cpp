// The Windows 9x frame's start, seen through the key service's program.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

constexpr DWORD SETUP_WAIT_MS = 10'000;  // after an installation, before a host serves

std::string program() { return built_file(KEY_SERVICE_9X_FILE); }

// Runs the command and says how long it took the key service to serve. Then stops it.
DWORD time_to_serve(const std::vector<std::string>& command) {
  const DWORD began = GetTickCount();
  Process run(command);
  EXPECT_TRUE(eventually([] { return svc9x_is_serving(KEY_SERVICE_9X_NAMES); }));
  const DWORD took = GetTickCount() - began;
  EXPECT_EQ(run_program({program(), "-stopserver"}).exit_code, 0u);
  EXPECT_TRUE(eventually([] { return !svc9x_is_running(KEY_SERVICE_9X_NAMES); }));
  return took;
}

TEST(Win9xFrame, OnlyTheFirstStartAfterSetupWaitsTenSeconds) {
  EXPECT_LT(time_to_serve({program(), "-runserver", "setup"}), SETUP_WAIT_MS);
  EXPECT_GE(time_to_serve({program(), "-runserver", "-setup"}), SETUP_WAIT_MS);
  EXPECT_GE(time_to_serve({program(), "-regserver"}), SETUP_WAIT_MS);
  EXPECT_EQ(run_program({program(), "-unregserver"}).exit_code, 0u);
  EXPECT_EQ(run_services_value(KEY_SERVICE_9X_NAMES), "");
}

}  // namespace
