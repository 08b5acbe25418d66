#include "companions/nvinstall/host_program.h"

#include <tlhelp32.h>

#include <algorithm>
#include <array>

#include "companions/nvinstall/failure.h"
#include "companions/nvinstall/package.h"
#include "service/frame/command_line.h"

namespace {

constexpr DWORD POLL_MS = 50;
constexpr char DIALOG_CLASS[] = "#32770";
constexpr int MESSAGE_BOX_TEXT = 0xFFFF;

bool is_or_was_started_by(DWORD process, DWORD parent) {
  if (process == parent) return true;
  const Handle snapshot = file_handle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry = {.dwSize = sizeof entry};
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == process) return entry.th32ParentProcessID == parent;
  }
  return false;
}

HWND find_box(const HostProgram& program) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, DIALOG_CLASS, nullptr))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (IsWindowVisible(window) && is_or_was_started_by(owner, GetProcessId(program.process.get()))) break;
  }
  return window;
}

// Closes the box, if there is one, and returns what it said, on one line.
std::string take_box(const HostProgram& program) {
  const HWND box = find_box(program);
  if (!box) return {};
  std::array<char, 4 * sizeof(BoxText)> text = {};
  GetDlgItemTextA(box, MESSAGE_BOX_TEXT, text.data(), sizeof text);
  SendMessageA(box, WM_CLOSE, 0, 0);
  wait_until([&] { return !IsWindow(box); });
  std::ranges::replace(text, '\n', ' ');
  return std::string("\n  ") + text.data();
}

}  // namespace

HostProgram host_start(const char* file, const char* option) {
  std::string command_line = '"' + package_path(file) + "\" -" + option;
  Handle process = frame_start_process(command_line.data());
  require(process != nullptr, "cannot start ", file);
  return {std::string(file) + " -" + option, std::move(process)};
}

// A program may go on after the box of one that it started, so all boxes are heard out.
HostProgram host_run(const char* file, const char* option) {
  HostProgram program = host_start(file, option);
  std::string complaints;
  const bool ended = wait_until([&] {
    complaints += take_box(program);
    return host_has_ended(program);
  });
  if (!ended) give_up(program.title + " does not end" + complaints);

  DWORD exit_code = EXIT_FAILURE;
  GetExitCodeProcess(program.process.get(), &exit_code);
  if (exit_code != EXIT_SUCCESS || !complaints.empty()) give_up(program.title + " failed" + complaints);
  return program;
}

bool host_has_ended(const HostProgram& program) {
  return WaitForSingleObject(program.process.get(), 0) != WAIT_TIMEOUT;
}

bool wait_until(const std::function<bool()>& condition) {
  const DWORD began = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - began >= HOST_LIMIT_MS) return false;
    Sleep(POLL_MS);
  }
  return true;
}

void host_check_for_box(const HostProgram& program) {
  const std::string complaint = take_box(program);
  if (!complaint.empty()) give_up(program.title + " failed" + complaint);
}
