// The Windows 9x pair, from its installation to its removal.
#include <gmock/gmock.h>

#include "init/watchdog.h"
#include "support/app_paths.h"
#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

bool has_stopped(const Win9xNames& host) {
  return eventually([&] { return !svc9x_is_running(host); });
}

void run_host(const Win9xNames& host, const char* option) {
  EXPECT_EQ(run_program({built_file(std::string(host.program) + ".exe"), option}).exit_code, 0u);
}

void expect_second_instance_refused(const Win9xNames& host) {
  Process second({built_file(std::string(host.program) + ".exe"), "-runserver"});
  const Dialog box;
  EXPECT_EQ(box.message(), L"Service already running");
  box.press(IDOK);
  EXPECT_EQ(second.wait().exit_code, 0u);
}

void expect_survives_log_off(const char* window_class, const char* title) {
  const HWND window = FindWindowA(window_class, title);
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(IsWindow(window));
}

TEST(Loader, KeepsTheKeyServiceFromInstallationToRemoval) {
  install_suite({"-win9x", "-unattended"});
  EXPECT_THAT(run_services_value(LOADER_NAMES), testing::EndsWith("\\nvloader.exe -runserver"));
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
  const ByteVector public_key = use_container("loaded", CRYPT_NEWKEYSET);

  expect_second_instance_refused(KEY_SERVICE_9X_NAMES);
  expect_second_instance_refused(LOADER_NAMES);
  expect_survives_log_off("nvkeysrv9xWindowClass", "nvkeysrv9xWindow");
  expect_survives_log_off("nvloaderWindowClass", "nvloaderWindow");

  // Each stops by itself.
  run_host(LOADER_NAMES, "-stopserver");
  ASSERT_TRUE(has_stopped(LOADER_NAMES));
  EXPECT_TRUE(initsvc_probe_csp());
  run_host(KEY_SERVICE_9X_NAMES, "-stopserver");
  ASSERT_TRUE(has_stopped(KEY_SERVICE_9X_NAMES));
  EXPECT_FALSE(initsvc_probe_csp());

  // As at the start of the system.
  Process loader({built_file("nvloader.exe"), "-runserver"});
  ASSERT_TRUE(eventually([] { return svc9x_is_serving(LOADER_NAMES); }));
  EXPECT_EQ(use_container("loaded"), public_key);

  run_host(LOADER_NAMES, "-unregserver");
  EXPECT_EQ(loader.wait().exit_code, 0u);
  EXPECT_TRUE(has_stopped(KEY_SERVICE_9X_NAMES));
  EXPECT_EQ(run_services_value(LOADER_NAMES), "");

  // Without a key service to start, the provider does not answer.
  apppath_delete_key(KEY_SERVICE_9X_FILE);
  Process alone({built_file("nvloader.exe"), "-runserver"});
  const Dialog box;
  EXPECT_THAT(box.message(), testing::StartsWith(L"During service start-up were recognized"));
  box.press(IDOK);
  EXPECT_EQ(alone.wait().exit_code, 0u);
}

}  // namespace
