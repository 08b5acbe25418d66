// The two frames, seen through the watchdogs' programs on a machine without the rest of the suite.
#include <gmock/gmock.h>

#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

using testing::EndsWith;
using testing::StartsWith;

constexpr wchar_t CAPTION[] = L"Norvane CSP Initialization Service";

// Runs a program that shows one box and ends.
std::wstring box_of(const std::vector<std::string>& command, DWORD exit_code) {
  Process program(command);
  const Dialog box(CAPTION);
  const std::wstring message = box.message();
  box.press(IDOK);
  EXPECT_EQ(program.wait().exit_code, exit_code);
  return message;
}

TEST(NtFrame, WhatIsNotAnOptionGoesToTheServiceManagerAndFailsWithoutIt) {
  const std::string program = built_file("nvinitsrv.exe");
  // Side by side: each waits ten seconds for the service manager.
  Process runs[] = {Process({program}), Process({program, "regserver"}),
                    Process({program, "/RunServer", "-regserver"})};
  for (Process& run : runs) EXPECT_EQ(run.wait().exit_code, 1u);
  EXPECT_FALSE(service_exists(INIT_SERVICE_NAME));
}

TEST(NtFrame, AnUnknownOptionShowsTheUsage) {
  EXPECT_EQ(box_of({built_file("nvinitsrv.exe"), "-stopserver"}, 0),
            L"Usage:\nnvinitsrv -regserver, for install service,\nnvinitsrv -unregserver, for uninstall "
            L"service,\nnvinitsrv -runserver, for start service by system,\n  for start service by user\n"
            L"  use command 'net start nvinitsrv'");
}

TEST(NtFrame, RemovingWhatIsNotThereSucceeds) {
  EXPECT_EQ(run_program({built_file("nvinitsrv.exe"), "-UnRegServer"}).exit_code, 0u);
}

TEST(NtFrame, ACommandLineThatDoesNotFitIsNotRegistered) {
  const ScratchFolder scratch;
  const std::string program = copy_built_file("nvinitsrv.exe", scratch.subfolder_of_length(240));
  const std::wstring message = box_of({program, "-regserver"}, 1);
  EXPECT_THAT(message, StartsWith(L"Next error occured during system service installation:\n"
                                  L"Error getting module name\n"));
  EXPECT_THAT(message, EndsWith(L". (0x7a)"));
  EXPECT_FALSE(service_exists(INIT_SERVICE_NAME));
}

TEST(Win9xFrame, WhatIsNotAKnownOptionShowsTheUsage) {
  const std::string program = built_file("nvloader.exe");
  for (const std::vector<std::string>& command :
       {std::vector{program}, {program, "runserver"}, {program, "-setup"}}) {
    EXPECT_THAT(box_of(command, 0), EndsWith(L"nvloader -stopserver, for stop service"));
  }
}

TEST(Win9xFrame, StoppingWhatDoesNotRunSucceeds) {
  EXPECT_EQ(run_program({built_file("nvloader.exe"), "/StopServer"}).exit_code, 0u);
}

TEST(Win9xFrame, ACommandLineThatDoesNotFitIsNotRegistered) {
  const ScratchFolder scratch;
  EXPECT_EQ(run_program({copy_built_file("nvloader.exe", scratch.subfolder_of_length(245)), "-regserver"})
                .exit_code,
            1u);
  EXPECT_EQ(run_services_value(LOADER_NAMES), "");
}

TEST(Win9xFrame, APathWithSpacesAndNoShortFormIsQuotedAndStarts) {
  const ScratchFolder scratch;
  std::string folder = scratch.path();
  for (int i = 0; i < 30; ++i) folder += "\\a b";  // the short names are too long together
  const std::string program = copy_built_file("nvloader.exe", folder);

  ASSERT_EQ(run_program({program, "-regserver"}).exit_code, 0u);
  EXPECT_EQ(run_services_value(LOADER_NAMES), '"' + program + "\" -runserver");
  const Dialog complaint(CAPTION);  // there is no catalog
  complaint.press(IDOK);
  EXPECT_TRUE(eventually([] { return !svc9x_is_running(LOADER_NAMES); }));

  EXPECT_EQ(run_program({program, "-unregserver"}).exit_code, 0u);
  EXPECT_EQ(run_services_value(LOADER_NAMES), "");
}

}  // namespace
