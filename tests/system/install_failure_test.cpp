// nvinstall says what failed, and leaves no message box waiting.
#include <functional>

#include <gmock/gmock.h>

#include "support/app_paths.h"
#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

using testing::HasSubstr;

std::string failure_of(const std::vector<std::string>& command) {
  const ProgramResult result = run_program(command);
  EXPECT_EQ(result.exit_code, 1u) << result.output;
  EXPECT_FALSE(dialog_is_shown());
  return result.output;
}

TEST(InstallerFailure, AWrongCommandLineShowsTheUsage) {
  const std::string installer = built_file("nvinstall.exe");
  for (const std::vector<std::string>& command : {std::vector<std::string>{installer, "uninstall"},
                                                  {installer, "-remove"},
                                                  {installer, "-win9x", "-uninstall"}}) {
    const ProgramResult result = run_program(command);
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_THAT(result.output, HasSubstr("usage: nvinstall"));
  }
}

TEST(InstallerFailure, AMissingFileIsNamedBeforeAnythingIsChanged) {
  const ScratchFolder folder;
  copy_suite(folder.path());
  DeleteFileA((folder / "kcmedia.dll").c_str());
  apppath_delete_key(KEY_SERVICE_FILE);

  EXPECT_THAT(failure_of({folder / "nvinstall.exe"}), HasSubstr("cannot find " + folder / "kcmedia.dll"));
  EXPECT_FALSE(apppath_open_key(KEY_SERVICE_FILE, KEY_QUERY_VALUE));
}

TEST(InstallerFailure, AHostsErrorBoxIsReadOutAndClosed) {
  const ScratchFolder scratch;
  const std::string folder = scratch.subfolder_of_length(240);  // too long for the hosts' command lines
  copy_suite(folder);

  const std::string output = failure_of({folder + "\\nvinstall.exe"});
  EXPECT_THAT(output, HasSubstr("nvinitsrv.exe -regserver failed"));
  EXPECT_THAT(output, HasSubstr("Error getting module name"));
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
}

// Either sign of a failure is enough alone, when a host installs and when it removes.
TEST(InstallerFailure, AHostThatFailsOnlyByItsExitCodeOrOnlyByABoxStopsTheInstaller) {
  const ScratchFolder sound;
  const ScratchFolder failing;
  copy_suite(sound.path());
  copy_suite(failing.path());
  write_file(failing / "nvinitsrv.exe", read_file(built_file("failing_host.exe")));
  const auto each_way = [](const std::function<void()>& attempt) {
    for (const char* shows_box : {static_cast<const char*>(nullptr), "1"}) {
      SCOPED_TRACE(shows_box ? "by a box" : "by its exit code");
      SetEnvironmentVariableA("FAILING_HOST_SHOWS_BOX", shows_box);
      attempt();
    }
    SetEnvironmentVariableA("FAILING_HOST_SHOWS_BOX", nullptr);
  };

  each_way([&] {
    EXPECT_THAT(failure_of({failing / "nvinstall.exe"}), HasSubstr("nvinitsrv.exe -regserver failed"));
  });
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
  ASSERT_EQ(run_program({sound / "nvinstall.exe", "-unattended"}).exit_code, 0u);
  each_way([&] {
    EXPECT_THAT(failure_of({failing / "nvinstall.exe", "-uninstall"}),
                HasSubstr("nvinitsrv.exe -unregserver failed"));
  });
  EXPECT_TRUE(service_exists(INIT_SERVICE_NAME));
  EXPECT_EQ(run_program({sound / "nvinstall.exe", "-uninstall"}).exit_code, 0u);
  EXPECT_FALSE(service_exists(INIT_SERVICE_NAME));
}

TEST(InstallerFailure, AProviderThatDoesNotAnswerFailsEitherPairAndIsCleanedUp) {
  const ScratchFolder folder;
  copy_suite(folder.path());
  write_file(folder / "nvcsp.dll", read_file(built_file("kcrandom.dll")));
  const std::string installer = folder / "nvinstall.exe";

  EXPECT_THAT(failure_of({installer}), HasSubstr("nvinitsrv did not start, as the provider does not answer"));
  EXPECT_THAT(failure_of({installer, "-win9x"}), HasSubstr("Norvane CSP setup error"));
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));

  EXPECT_EQ(run_program({installer, "-uninstall"}).exit_code, 0u);
  EXPECT_FALSE(svc9x_is_running(KEY_SERVICE_9X_NAMES));
  EXPECT_EQ(run_services_value(LOADER_NAMES), "");
}

}  // namespace
