// The Windows 9x frame while it serves: one instance, a hidden window, and the event that stops it.
#include "service/frame/boxes.h"
#include "service/frame/command_line.h"
#include "service/win9x/frame.h"
#include "service/win9x/processes.h"
#include "service/win9x/string_ids.h"
#include "support/text.h"

namespace {

constexpr DWORD UNREGISTER_SERVICE_PROCESS = 0;
constexpr DWORD REGISTER_SERVICE_PROCESS = 1;

// What the watcher thread works with. It may still wait when the window is closed from outside, so all of
// this lasts as long as the process.
struct {
  HINSTANCE instance;
  HWND window;
  HANDLE stop_event;
} watched;

// Fails if another process has the mutex. Otherwise this one keeps it until it ends.
bool svc9x_claim_instance(const char* name) {
  const HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
  if (!mutex || !last_error_is(ERROR_ALREADY_EXISTS)) return true;
  CloseHandle(mutex);
  return false;
}

void svc9x_already_running_box(HINSTANCE instance) {
  const BoxText text = frame_text(instance, IDS_ALREADY_RUNNING, "Service already running");
  frame_box(instance, WIN9X_SERVICE.display_name, text.data(), ERROR_BOX_STYLE);
}

LRESULT CALLBACK svc9x_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION: return TRUE;  // a user may log off; the process goes on
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

DWORD WINAPI svc9x_stop_watcher_thread(void* /*argument*/) {
  ServiceWait(watched.instance, watched.stop_event);
  SendMessageA(watched.window, WM_CLOSE, 0, 0);
  return 0;
}

bool start_watcher(HINSTANCE instance, HWND window) {
  watched = {instance, window, CreateEventA(nullptr, TRUE, FALSE, WIN9X_SERVICE.names.stop_event)};
  return watched.stop_event &&
         Handle(CreateThread(nullptr, 0, svc9x_stop_watcher_thread, nullptr, 0, nullptr));
}

void svc9x_window_loop(HINSTANCE instance) {
  PathText class_name;
  PathText title;
  text_format(class_name, "%sWindowClass", WIN9X_SERVICE.names.program);
  text_format(title, "%sWindow", WIN9X_SERVICE.names.program);

  const WNDCLASSA window_class = {.lpfnWndProc = svc9x_window_proc,
                                  .hInstance = instance,
                                  .hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                                  .lpszClassName = class_name.data()};
  if (!RegisterClassA(&window_class)) return;
  const HWND window = CreateWindowExA(0, class_name.data(), title.data(), WS_DISABLED, 0, 0, 0, 0, nullptr,
                                      nullptr, instance, nullptr);
  if (!window || !start_watcher(instance, window)) return;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  UnregisterClassA(class_name.data(), instance);
}

// A service process outlives the user's session. The NT family has no such function.
bool register_service_process(DWORD action) {
  using Function = DWORD WINAPI(DWORD process, DWORD action);
  const auto address = GetProcAddress(GetModuleHandleA("kernel32.dll"), "RegisterServiceProcess");
  return address &&
         reinterpret_cast<Function*>(reinterpret_cast<void*>(address))(GetCurrentProcessId(), action);
}

void svc9x_serve(HINSTANCE instance) {
  if (!register_service_process(REGISTER_SERVICE_PROCESS)) return;
  ServicePreServe();
  if (!ServiceStart(instance)) return;
  svc9x_window_loop(instance);
  if (ServiceStop(instance)) register_service_process(UNREGISTER_SERVICE_PROCESS);
}

}  // namespace

void svc9x_run(HINSTANCE instance, bool after_setup) {
  if (!svc9x_claim_instance(WIN9X_SERVICE.names.mutex)) return svc9x_already_running_box(instance);
  if (after_setup) Sleep(SETUP_DELAY_MS);
  svc9x_serve(instance);
}

void svc9x_stop_server() {
  if (!svc9x_claim_instance(WIN9X_SERVICE.names.mutex)) svc9x_signal_event(WIN9X_SERVICE.names.stop_event);
}
