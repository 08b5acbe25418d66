// The name by which a carrier tells itself from others, where it has one.
#pragma once

#include "carrier/state.h"

// Into the state. A carrier without one is no failure.
KcStatus car_unique_name_read(ContainerState& state);

// Gives the carrier the container's name, if it takes one. A failure to store it is mapped.
KcStatus car_unique_name_write(ContainerState& state, const Carrier& carrier);
