// Running other programs from a test, and waiting for things to happen.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/owned.h"
#include "tests/support/machine.h"

struct ProgramResult {
  DWORD exit_code;
  std::string output;  // standard output and error, with plain line feeds
};

// A program that runs beside the test, and is killed if it outlives this object.
class Process {
 public:
  // The first word is the program's path.
  explicit Process(const std::vector<std::string>& command, const std::string& input = "");
  ~Process() { kill(); }

  HANDLE handle() const { return process_.get(); }
  bool running() const { return WaitForSingleObject(handle(), 0) == WAIT_TIMEOUT; }
  // What it has printed so far.
  std::string output() const;

  // Throws if the program does not end in time.
  ProgramResult wait(std::chrono::seconds limit = std::chrono::seconds(90));
  void kill();

 private:
  ScratchFolder folder_;
  Handle process_;
};

inline ProgramResult run_program(const std::vector<std::string>& command, const std::string& input = "") {
  return Process(command, input).wait();
}

// Runs one test of this program in a new process. Such a test is named DISABLED_..., so that it runs only so.
ProgramResult run_test_in_new_process(const std::string& full_name,
                                      std::chrono::seconds limit = std::chrono::seconds(90));

// Runs `prepare`, and then this program again in place of this process; only there does the call return. It
// is for changes that a running process does not see, such as registered OIDs.
void restart_after(void (*prepare)());

// Whether the condition came true within the limit.
bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(60));
