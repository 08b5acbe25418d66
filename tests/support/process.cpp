#include "tests/support/process.h"

#include <stdexcept>

namespace {

// Files and not pipes: a service that the program starts may keep them open.
Handle open_inheritable(const std::string& path, DWORD access) {
  SECURITY_ATTRIBUTES inherited = {.nLength = sizeof inherited, .bInheritHandle = TRUE};
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return file_handle(CreateFileA(path.c_str(), access, sharing, &inherited, OPEN_ALWAYS, 0, nullptr));
}

std::string command_line(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) {
    if (!line.empty()) line += ' ';
    line += word.empty() || word.find(' ') != std::string::npos ? '"' + word + '"' : word;
  }
  return line;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const std::string& input) {
  write_file(folder_ / "input", text_bytes(input));
  const Handle in = open_inheritable(folder_ / "input", GENERIC_READ);
  const Handle out = open_inheritable(folder_ / "output", GENERIC_WRITE);
  STARTUPINFOA startup = {.cb = sizeof startup,
                          .dwFlags = STARTF_USESTDHANDLES,
                          .hStdInput = in.get(),
                          .hStdOutput = out.get(),
                          .hStdError = out.get()};
  PROCESS_INFORMATION started;
  std::string line = command_line(command);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    throw std::runtime_error("cannot start " + line);
  }
  CloseHandle(started.hThread);
  process_.reset(started.hProcess);
}

std::string Process::output() const {
  const ByteVector bytes = read_file(folder_ / "output");
  std::string text(bytes.begin(), bytes.end());
  std::erase(text, '\r');
  return text;
}

ProgramResult Process::wait(std::chrono::seconds limit) {
  if (!eventually([&] { return !running(); }, limit)) {
    throw std::runtime_error("a program hangs after printing:\n" + output());
  }
  ProgramResult result = {.output = output()};
  GetExitCodeProcess(handle(), &result.exit_code);
  return result;
}

void Process::kill() {
  TerminateProcess(handle(), ERROR_PROCESS_ABORTED);
  WaitForSingleObject(handle(), INFINITE);
}

void restart_after(void (*prepare)()) {
  constexpr char MARK[] = "NORVANE_RESTARTED";
  if (GetEnvironmentVariableA(MARK, nullptr, 0) != 0) return;
  prepare();

  SetEnvironmentVariableA(MARK, "1");
  STARTUPINFOA startup = {.cb = sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessA(nullptr, GetCommandLineA(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    throw std::runtime_error("cannot start this program again");
  }
  DWORD exit_code = EXIT_FAILURE;
  WaitForSingleObject(started.hProcess, INFINITE);
  GetExitCodeProcess(started.hProcess, &exit_code);
  ExitProcess(exit_code);
}

ProgramResult run_test_in_new_process(const std::string& full_name, std::chrono::seconds limit) {
  char own_path[MAX_PATH];
  GetModuleFileNameA(nullptr, own_path, sizeof own_path);
  // The test runs whole in the new process, whichever shard of the tests this one runs.
  for (const char* shards : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"})
    SetEnvironmentVariableA(shards, nullptr);
  const ProgramResult result =
      Process({own_path, "--gtest_also_run_disabled_tests", "--gtest_filter=" + full_name}).wait(limit);
  if (result.output.find("[ RUN      ]") == std::string::npos) {
    throw std::runtime_error("no test " + full_name);
  }
  return result;
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(10);
  }
  return true;
}
