// What both watchdogs do about an installed file that has changed. The suite runs from a copy.
#include <gmock/gmock.h>

#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

using testing::HasSubstr;

TEST(ChangedFile, KeepsTheWatchdogsFromStartingUntilItIsAccepted) {
  const ScratchFolder scratch;
  const std::string folder = scratch / "Program Files";
  copy_suite(folder);
  const std::string watchdog = folder + "\\nvinitsrv.exe";
  const std::string changed = folder + "\\nvintegr.exe";
  const auto report = [&] { return run_program({watchdog, "-integritycheck"}, "\n").output; };

  const ProgramResult installed = run_program({folder + "\\nvinstall.exe"});
  ASSERT_EQ(installed.exit_code, 0u) << installed.output;
  EXPECT_EQ(stop_service(INIT_SERVICE_NAME).dwWin32ExitCode, 0u);

  ByteVector contents = read_file(changed);
  contents[contents.size() / 2] ^= 1;
  write_file(changed, contents);

  const SERVICE_STATUS_PROCESS refused = start_service(INIT_SERVICE_NAME);
  EXPECT_EQ(refused.dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_EQ(refused.dwWin32ExitCode, 0x80096010u);
  EXPECT_THAT(report(), HasSubstr("nvcsp: " + changed + " - INTEGRITY CHECK FAILED\n"));

  {
    const Handle key_service_runs(CreateMutexA(nullptr, FALSE, KEY_SERVICE_9X_NAMES.mutex));
    Process loader({folder + "\\nvloader.exe", "-runserver"});
    const Dialog box;
    EXPECT_THAT(box.message(), testing::EndsWith(L") Norvane CSP."));  // this code page has no Cyrillic
    box.press(IDOK);
    EXPECT_EQ(loader.wait().exit_code, 0u);
  }

  run_program({watchdog, "-integritymake"});
  EXPECT_THAT(report(), HasSubstr("nvcsp: " + changed + " - OK\n"));
  EXPECT_EQ(start_service(INIT_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
}

}  // namespace
