// The NT frame's message boxes.
#pragma once

#include <windows.h>

void svc_usage_box(HINSTANCE instance);
// Names the action and the step by their string ids, and explains the thread's last error.
void svc_error_box(HINSTANCE instance, UINT step, UINT action);
