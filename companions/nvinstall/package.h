// The files of the suite. They are installed where they lie, which is beside the installer.
#pragma once

#include <array>
#include <string>

#include "service/frame/names.h"

inline constexpr char INIT_SERVICE_FILE[] = "nvinitsrv.exe";
inline constexpr char LOADER_FILE[] = "nvloader.exe";
inline constexpr char PROVIDER_FILE[] = "nvcsp.dll";
inline constexpr char SETUP_FILE[] = "setup.dll";

// Everything that the build ships. Each gets an App Paths entry and a place in the integrity catalog.
inline constexpr auto PACKAGE_FILES = std::to_array<const char*>({
#include "package_files.inc"
});

std::string package_path(const char* file);

// Gives up unless every file is there.
void package_check();
