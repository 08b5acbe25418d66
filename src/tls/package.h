// The package's start and end.
#pragma once

// Runs when the library is loaded. If it failed then, each export tries again, and refuses its caller as long
// as it fails.
bool ssp_package_init();
void ssp_package_done();
