// A connected carrier, and how work on it reports failure and progress.
//
// Whatever takes a Carrier and fails leaves the reason in the last error, and a text in its message buffer.
#pragma once

#include "support/container_request.h"
#include "support/kcmedia.h"

struct Carrier {
  KcContext* reader;
  bool separate_files;        // otherwise the key files follow each other in one streamed container
  char* message;              // CARRIER_MESSAGE_SIZE bytes, or null
  CarrierProgress* progress;  // or null
};

// Sets the platform's error for a status of the carrier library, and the library's text.
Failure car_map_status(const Carrier& carrier, KcStatus status);
// The platform's text for the last error, which stays. The second first makes it NTE_BAD_KEY_STATE if there
// is none. The message may be null.
Failure car_last_error_text(char* message);
Failure car_error_text_default(char* message);

// Sets a platform error and its text.
Failure car_fail(const Carrier& carrier, DWORD code);

// Whether the status is KC_OK; any other is mapped.
bool car_check(const Carrier& carrier, KcStatus status);

// Counts one step and tells the carrier library. Anything but KC_OK asks to stop.
KcStatus car_progress_step(const Carrier& carrier);
