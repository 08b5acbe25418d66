#include <gtest/gtest.h>

#include "support/registry.h"
#include "tests/support/process.h"

namespace {

class IntegrityOptions : public testing::TestWithParam<const char*> {
 protected:
  // What -integritycheck prints before it asks for the key.
  std::string report() const {
    const std::string output = run_program({built_file(GetParam()), "-IntegrityCheck"}, "\n").output;
    const size_t prompt = output.rfind("Press <ENTER> to continue ");
    EXPECT_NE(prompt, std::string::npos) << output;
    return output.substr(0, prompt);
  }

  void make_tags() const { EXPECT_EQ(run_program({built_file(GetParam()), "/integritymake"}).exit_code, 0u); }
};

TEST_P(IntegrityOptions, ReportAMachineWithoutCatalogs) {
  EXPECT_EQ(report(), "FATAL ERROR  system error code: 0x2 (2)\n");
}

TEST_P(IntegrityOptions, ReportTheWholeLineForAFileWithTheLongestPath) {
  const ScratchFolder folder;
  const std::string path = folder / std::string(MAX_PATH - 2 - folder.path().size(), 'f');
  const ScratchKey catalogs(HKEY_LOCAL_MACHINE, R"(SOFTWARE\Norvane\Catalog)");
  registry_set_text(registry_create(catalogs.get(), R"(nvcsp\file)", KEY_SET_VALUE).get(), "Path",
                    path.c_str());

  write_file(path, pattern(10));
  make_tags();
  EXPECT_EQ(report(), "nvcsp: " + path + " - OK\n");
  write_file(path, pattern(11));
  EXPECT_EQ(report(), "nvcsp: " + path + " - INTEGRITY CHECK FAILED\n");
  DeleteFileA(path.c_str());
  EXPECT_EQ(report(), "FATAL ERROR  catalog: nvcsp file/key: " + path + " system error code: 0x2 (2)\n");
}

INSTANTIATE_TEST_SUITE_P(BothWatchdogs, IntegrityOptions, testing::Values("nvinitsrv.exe", "nvloader.exe"));

}  // namespace
