// A PIN or an unblocking code as the cards take it: always eight characters.
#pragma once

#include <array>

#include "reader/reader_interface.h"
#include "support/bytes.h"

using Pin = std::array<uint8_t, READER_PIN_LENGTH>;

// A caller's text, completed with the default PIN's characters at the same positions; null gives the default
// PIN. A text that is too long or cannot be read is KC_E_INVALID_PARAMETER.
KcStatus scard_pin_from_text(const char* text, Pin& pin);
