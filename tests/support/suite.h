// The installed suite, for system tests. Such a test NEEDS the target "shipped".
#pragma once

#include <string>
#include <vector>

// Installs the built files with nvinstall.exe and these options, and returns when they serve: after a good
// ten seconds, so a test program does it once. Throws with the installer's output if that fails.
void install_suite(const std::vector<std::string>& options = {"-unattended"});
