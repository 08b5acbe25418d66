#include "tests/support/suite.h"

#include <stdexcept>

#include "tests/support/process.h"

void install_suite(const std::vector<std::string>& options) {
  std::vector<std::string> command = {built_file("nvinstall.exe")};
  command.insert(command.end(), options.begin(), options.end());
  const ProgramResult result = run_program(command);
  if (result.exit_code != 0) throw std::runtime_error("nvinstall failed:\n" + result.output);
}
