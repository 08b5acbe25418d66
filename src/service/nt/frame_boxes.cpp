#include "service/nt/frame_boxes.h"

#include "service/frame/boxes.h"
#include "service/nt/frame.h"
#include "service/nt/string_ids.h"
#include "support/text.h"

namespace {

constexpr char USAGE[] =
    "Usage:\n%s -regserver, to install the service,\n%s -unregserver, to remove the service,\n"
    "%s -runserver, to run service by service manager,\n  to run service by user, use 'net start %s'";

const char* svc_step_error_text(UINT step) {
  switch (step) {
    case IDS_STEP_OPEN_MANAGER: return "Can not open service manager.";
    case IDS_STEP_OPEN_SERVICE: return "Can not open existing service.";
    case IDS_STEP_AWAIT_STOP: return "Can not stop service, service does not accept commands.";
    case IDS_STEP_STOP: return "Can not stop service, stop operation failed.";
    case IDS_STEP_DELETE: return "Can not delete service.";
    case IDS_STEP_CREATE: return "Can not create service.";
    case IDS_STEP_START: return "Can not run service.";
    case IDS_STEP_MODULE_NAME: return "Can not get module file name.";
    default: return "";
  }
}

}  // namespace

void svc_usage_box(HINSTANCE instance) {
  frame_usage_box(instance, NT_SERVICE.display_name, USAGE, NT_SERVICE.name);
}

void svc_error_box(HINSTANCE instance, UINT step, UINT action) {
  const BoxText reason = svc_system_error_text(GetLastError());
  std::array<char, 3 * sizeof(BoxText)> message;
  text_format(message, "%s%s\n%s", frame_text(instance, action, "").data(),
              frame_text(instance, step, svc_step_error_text(step)).data(), reason.data());
  frame_box(instance, NT_SERVICE.display_name, message.data(), ERROR_BOX_STYLE);
}
