// The string resources of the NT frame. The resource compiler reads this file too.
#pragma once

#include "service/frame/string_ids.h"

// An error box names the action that failed,
#define IDS_INSTALL_FAILED 3
#define IDS_UNINSTALL_FAILED 4
// and then the step.
#define IDS_STEP_OPEN_MANAGER 5
#define IDS_STEP_OPEN_SERVICE 6
#define IDS_STEP_AWAIT_STOP 7
#define IDS_STEP_STOP 8
#define IDS_STEP_DELETE 9
#define IDS_STEP_CREATE 10
#define IDS_STEP_START 11
#define IDS_STEP_MODULE_NAME 12
