// Running a host program with one of its options. The hosts tell of failures in message boxes, for which
// nobody may be there. So while the installer waits for one, it closes any box that the program or a
// program started by it shows, and gives up with the box's text.
#pragma once

#include <functional>
#include <string>

#include "support/owned.h"

// For anything that a host does: starting after an installation, or stopping, which may take half a minute.
constexpr DWORD HOST_LIMIT_MS = 60'000;

struct HostProgram {
  std::string title;  // its file and option
  Handle process;
};

HostProgram host_start(const char* file, const char* option);
// Also waits for its end, and gives up unless it succeeded.
HostProgram host_run(const char* file, const char* option);

bool host_has_ended(const HostProgram& program);

// Whether the condition came true within HOST_LIMIT_MS.
bool wait_until(const std::function<bool()>& condition);
// Gives up if the program, or one that it has started, shows a box.
void host_check_for_box(const HostProgram& program);
