// The NT frame's installation and start, seen through the key service's program and the service manager.
#include <gtest/gtest.h>

#include "service/frame/services.h"
#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

constexpr DWORD SETUP_WAIT_MS = 10'000;  // after an installation, before a host serves
constexpr DWORD FIRST_WAIT_HINT_MS = 3000;

std::string program() { return built_file(KEY_SERVICE_FILE); }

// A box would tell that the program failed, and at which step.
void run_without_box(const char* option) {
  Process run({program(), option});
  ASSERT_TRUE(eventually([&] { return !run.running() || dialog_is_shown(); }));
  ASSERT_FALSE(run.running()) << "it says: " << testing::PrintToString(Dialog().message());
  EXPECT_EQ(run.wait().exit_code, 0u);
}

// Waits until the service runs, and says how long that took since `began`.
DWORD running_after(DWORD began, SERVICE_STATUS_PROCESS& status) {
  EXPECT_TRUE(eventually(
      [&] { return (status = service_status(KEY_SERVICE_NAME)).dwCurrentState != SERVICE_START_PENDING; }));
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
  return GetTickCount() - began;
}

struct Configuration {
  DWORD start_type;
  std::string display_name;
};

Configuration configuration() {
  struct {
    QUERY_SERVICE_CONFIGA config;
    char texts[2048];
  } answer;
  DWORD size = 0;
  const ServiceHandle service = scm_open_service(KEY_SERVICE_NAME, SERVICE_QUERY_CONFIG);
  EXPECT_TRUE(QueryServiceConfigA(service.get(), &answer.config, sizeof answer, &size));
  return {answer.config.dwStartType, answer.config.lpDisplayName};
}

TEST(NtFrame, InstallingOverARunningServiceStopsItAndMakesItAnew) {
  SERVICE_STATUS_PROCESS first;
  DWORD began = GetTickCount();
  run_without_box("-regserver");
  // While it waits, it cannot be stopped yet. (Wine gives the type of the creation, not the one reported.)
  SERVICE_STATUS_PROCESS waiting;
  ASSERT_TRUE(eventually(
      [&] { return (waiting = service_status(KEY_SERVICE_NAME)).dwWaitHint == FIRST_WAIT_HINT_MS; }));
  EXPECT_EQ(waiting.dwCurrentState, DWORD{SERVICE_START_PENDING});
  EXPECT_EQ(waiting.dwControlsAccepted, 0u);
  EXPECT_EQ(waiting.dwCheckPoint, 1u);
  EXPECT_GE(running_after(began, first), SETUP_WAIT_MS);
  EXPECT_EQ(first.dwControlsAccepted, DWORD{SERVICE_ACCEPT_STOP});
  EXPECT_EQ(first.dwCheckPoint, 0u);

  // What only the old service has.
  ASSERT_TRUE(ChangeServiceConfigA(scm_open_service(KEY_SERVICE_NAME, SERVICE_CHANGE_CONFIG).get(),
                                   SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, "old"));
  const Handle old_process(OpenProcess(SYNCHRONIZE, FALSE, first.dwProcessId));
  ASSERT_TRUE(old_process);

  SERVICE_STATUS_PROCESS second;
  began = GetTickCount();
  run_without_box("-RegServer");
  EXPECT_EQ(WaitForSingleObject(old_process.get(), 10'000), DWORD{WAIT_OBJECT_0});
  const Configuration made = configuration();
  EXPECT_EQ(made.start_type, DWORD{SERVICE_AUTO_START});
  EXPECT_EQ(made.display_name, "Norvane CSP Keys Storage And Usage Service");
  EXPECT_GE(running_after(began, second), SETUP_WAIT_MS);
  EXPECT_NE(second.dwProcessId, first.dwProcessId);

  // Started without -setup, it does not wait.
  ASSERT_EQ(stop_service(KEY_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_STOPPED});
  began = GetTickCount();
  ASSERT_TRUE(StartServiceA(scm_open_service(KEY_SERVICE_NAME, SERVICE_START).get(), 0, nullptr));
  EXPECT_LT(running_after(began, second), SETUP_WAIT_MS);

  run_without_box("-unregserver");
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
}

}  // namespace
