// What the carrier library's dialog calls for each carrier that it connects to.
#pragma once

#include "carrier/state.h"

// A step is given the request, and finds its container behind it.
struct ContainerDialog {
  ContainerRequest request;
  ContainerState* state;
};

KcStatus car_create_step(ContainerRequest* request);
KcStatus car_delete_step(ContainerRequest* request);
KcStatus car_open_step(ContainerRequest* request);
