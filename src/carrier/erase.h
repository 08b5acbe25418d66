// Destroying a container's data: every file is overwritten in place three times.
//
// An erase goes on past a file that it cannot overwrite, and then fails. One that was overwritten but cannot
// be removed counts as erased. To the caller's progress record the whole erase is one step.
#pragma once

#include "carrier/errors.h"

bool car_erase_files(const Carrier& carrier);
bool car_erase_container(const Carrier& carrier);

// Whichever of the two suits the carrier; then the carrier library clears it, with the request's values.
bool car_container_erase(const Carrier& carrier, const ContainerRequest& request);
