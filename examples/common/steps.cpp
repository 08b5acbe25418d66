#include "examples/common/steps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

void step(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::printf("  ok  %s\n", line);
  std::fflush(stdout);
}

void check(bool succeeded, const char* call) {
  if (succeeded) return;
  const DWORD error = GetLastError();
  std::ostringstream text;
  text << call << " failed with error 0x" << std::hex << std::uppercase << error;
  throw std::runtime_error(text.str());
}

void expect(bool holds, const char* claim) {
  if (!holds) throw std::runtime_error(std::string("expected that ") + claim);
}

int example_run(const char* title, void (*example)()) {
  std::printf("%s\n", title);
  std::fflush(stdout);
  try {
    example();
    return EXIT_SUCCESS;
  } catch (const std::exception& problem) {
    std::printf("  FAILED: %s\n", problem.what());
    return EXIT_FAILURE;
  }
}
