// The entry of an NT service. Only the first word of the command line counts.
#include <cstdlib>

#include "service/frame/command_line.h"
#include "service/nt/frame.h"
#include "service/nt/frame_boxes.h"

namespace {

// The options that the service adds to the frame's.
bool svc_is_option(const char* option) { return ServiceOptionTest(option); }
void svc_cmd_option(HINSTANCE instance, const char* option) { ServiceOptionRun(instance, option); }

bool run_command(HINSTANCE instance, const char* option) {
  if (!option || frame_option_is(option, OPTION_RUN)) return svc_run_dispatcher();
  if (frame_option_is(option, OPTION_INSTALL)) return svc_install(instance);
  if (frame_option_is(option, OPTION_UNINSTALL)) return svc_uninstall(instance);

  if (svc_is_option(option)) {
    svc_cmd_option(instance, option);
  } else {
    svc_usage_box(instance);
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/) {
  return run_command(hInstance, frame_take_option(lpCmdLine)) ? EXIT_SUCCESS : EXIT_FAILURE;
}
