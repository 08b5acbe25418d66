// The entry of a Windows 9x background process.
#include <cstdlib>

#include "service/frame/boxes.h"
#include "service/frame/command_line.h"
#include "service/win9x/frame.h"

namespace {

constexpr char USAGE[] =
    "Usage:\n%s -regserver, to install the service,\n%s -unregserver, to remove the service,\n"
    "%s -runserver, to run service,\n%s -stopserver, to stop service";

void svc9x_usage_box(HINSTANCE instance) {
  frame_usage_box(instance, WIN9X_SERVICE.display_name, USAGE, WIN9X_SERVICE.names.program);
}

// These give the exit code. Only an installation can fail.
int svc9x_cmd_install(HINSTANCE instance) { return svc9x_install(instance) ? EXIT_SUCCESS : EXIT_FAILURE; }

int svc9x_cmd_uninstall() {
  svc9x_uninstall();
  return EXIT_SUCCESS;
}

// The options that the program adds to the frame's.
bool svc9x_is_option(const char* option) { return option && ServiceOptionTest(option); }
void svc9x_cmd_option(HINSTANCE instance, const char* option) { ServiceOptionRun(instance, option); }

int run_command(HINSTANCE instance, char* line) {
  const char* option = frame_take_option(line);
  if (frame_option_is(option, OPTION_INSTALL)) return svc9x_cmd_install(instance);
  if (frame_option_is(option, OPTION_UNINSTALL)) return svc9x_cmd_uninstall();

  if (frame_option_is(option, OPTION_RUN)) {
    svc9x_run(instance, frame_option_is(frame_take_option(line), OPTION_SETUP));
  } else if (frame_option_is(option, OPTION_STOP)) {
    svc9x_stop_server();
  } else if (svc9x_is_option(option)) {
    svc9x_cmd_option(instance, option);
  } else {
    svc9x_usage_box(instance);
  }
  return EXIT_SUCCESS;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/) {
  return run_command(hInstance, lpCmdLine);
}
