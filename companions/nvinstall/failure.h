// How a step of the installer fails: with a sentence for the user, which main prints.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "service/frame/boxes.h"

[[noreturn]] inline void give_up(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] inline void give_up(const std::string& what, DWORD error) {
  give_up(what + ": " + svc_system_error_text(error).data());
}

// For calls that leave their reason in the last error. The parts are joined only after that has been read.
inline void require(bool succeeded, const char* what, const char* subject = "") {
  if (succeeded) return;
  const DWORD error = GetLastError();
  give_up(std::string(what) + subject, error);
}
