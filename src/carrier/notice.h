// The notices that tell the user when a user-protected key is read or written. Each waits until the user
// closes it, and leaves the last error alone.
#pragma once

#include "support/provider_operations.h"

// Null unless the caller has a window.
HWND car_owner_window(const VTableProvStruc* caller);

void car_read_notice(const VTableProvStruc* caller);
void car_write_notice_dialog(const VTableProvStruc* caller);

// With string 0 the dialog has no text.
void car_information_dialog(HWND owner, UINT string_id);
