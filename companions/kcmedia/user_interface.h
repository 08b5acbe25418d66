// What kcmedia.dll shows to the user: the password dialog, and the texts of kcmedia_error_a.
#pragma once

#include <array>

#include "support/container_request.h"

constexpr size_t LONGEST_PASSWORD = 255;
using PasswordText = std::array<char, LONGEST_PASSWORD + 1>;

// Shows the request's title and prompt. `pin` says that the answer goes to a card, and `again` that the last
// one was wrong. KC_E_CANCELLED when the user gives up.
KcStatus password_dialog_ask(const ContainerRequest& request, bool pin, bool again, PasswordText& password);
