// A host's own command line, and starting other hosts.
#pragma once

#include <windows.h>

#include <array>

#include "support/owned.h"

inline constexpr char OPTION_INSTALL[] = "regserver";
inline constexpr char OPTION_UNINSTALL[] = "unregserver";
inline constexpr char OPTION_RUN[] = "runserver";
inline constexpr char OPTION_STOP[] = "stopserver";
inline constexpr char OPTION_SETUP[] = "setup";

// A host that is started with -setup gives the installation this long to finish.
constexpr DWORD SETUP_DELAY_MS = 10'000;

using PathText = std::array<char, MAX_PATH>;

// Cuts the next word off the line. Returns it without its '-' or '/', or null if it is not an option.
const char* frame_take_option(char*& line);
// Regardless of case. `option` may be null.
bool frame_option_is(const char* option, const char* name);

// Fails if the path does not fit.
bool frame_module_path(HINSTANCE instance, PathText& path);

// These start a detached process and return it.
Handle frame_start_process(char* command_line);
// The program that App Paths has for `file`, on NT too. A command line that does not fit a PathText is not
// run.
Handle frame_launch_app(const char* file, const char* option);
