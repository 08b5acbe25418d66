// Installing and removing a Windows 9x background process.
#include <cstring>

#include "service/frame/command_line.h"
#include "service/win9x/frame.h"
#include "service/win9x/processes.h"
#include "support/text.h"

namespace {

// By the short path, where there is one. Without quotes, a path with a space could run another program.
bool format_run_command(HINSTANCE instance, PathText& command_line) {
  PathText long_path;
  if (!frame_module_path(instance, long_path)) return false;
  PathText short_path;
  const DWORD length = GetShortPathNameA(long_path.data(), short_path.data(), MAX_PATH);
  const char* path = length > 0 && length < MAX_PATH ? short_path.data() : long_path.data();
  const char* quote = std::strchr(path, ' ') ? "\"" : "";
  return text_format(command_line, "%s%s%s -%s", quote, path, quote, OPTION_RUN);
}

}  // namespace

bool svc9x_install(HINSTANCE instance) {
  const char* name = WIN9X_SERVICE.names.program;
  PathText command_line;
  if (!format_run_command(instance, command_line) || !svc9x_runservices_set(name, command_line.data())) {
    return false;
  }
  if (!ServiceSetup()) {
    svc9x_runservices_delete(name);
    return false;
  }

  // Should this start fail, the program is installed all the same and starts with the system.
  std::array<char, sizeof command_line + sizeof " -setup"> first_start;
  text_format(first_start, "%s -%s", command_line.data(), OPTION_SETUP);
  frame_start_process(first_start.data());
  return true;
}

void svc9x_uninstall() {
  svc9x_runservices_delete(WIN9X_SERVICE.names.program);
  svc9x_stop_and_wait(WIN9X_SERVICE.names);
  ServiceRemoveCleanup();
}
