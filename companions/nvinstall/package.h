// The files of the suite. They are installed where they lie, which is beside the installer.
#pragma once

#include <array>
#include <string>

#include "service/frame/names.h"

inline constexpr char INIT_SERVICE_FILE[] = "nvinitsrv.exe";
inline constexpr char LOADER_FILE[] = "nvloader.exe";
inline constexpr char PROVIDER_FILE[] = "nvcsp.dll";
inline constexpr char SETUP_FILE[] = "setup.dll";

// Each gets an App Paths entry and a place in the integrity catalog.
inline constexpr auto PACKAGE_FILES = std::to_array<const char*>({
    KEY_SERVICE_FILE,
    KEY_SERVICE_9X_FILE,
    INIT_SERVICE_FILE,
    LOADER_FILE,
    PROVIDER_FILE,
    SETUP_FILE,
    "kcmedia.dll",
    "kcrandom.dll",
    "kcsupport.dll",
    "nvinstall.exe",
    "nvintegr.exe",
});

std::string package_path(const char* file);

// Gives up unless every file is there.
void package_check();
