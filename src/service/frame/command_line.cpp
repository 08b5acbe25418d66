#include "service/frame/command_line.h"

#include <cstring>

#include "support/app_paths.h"
#include "support/text.h"

const char* frame_take_option(char*& line) {
  constexpr char DELIMITERS[] = " \t";
  char* word = line + std::strspn(line, DELIMITERS);
  line = word + std::strcspn(word, DELIMITERS);
  if (*line) *line++ = '\0';
  return *word == '-' || *word == '/' ? word + 1 : nullptr;
}

bool frame_option_is(const char* option, const char* name) { return option && _stricmp(option, name) == 0; }

bool frame_module_path(HINSTANCE instance, PathText& path) {
  const DWORD length = GetModuleFileNameA(instance, path.data(), MAX_PATH);
  if (length >= MAX_PATH) return fail(ERROR_INSUFFICIENT_BUFFER);
  return length > 0;
}

Handle frame_start_process(char* command_line) {
  STARTUPINFOA startup = {.cb = sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &started)) {
    return nullptr;
  }
  CloseHandle(started.hThread);
  return Handle(started.hProcess);
}

Handle frame_launch_app(const char* file, const char* option) {
  PathText path;
  PathText command_line;
  if (!apppath_get_default(file, path) || !text_format(command_line, "\"%s\" -%s", path.data(), option)) {
    return nullptr;
  }
  return frame_start_process(command_line.data());
}
