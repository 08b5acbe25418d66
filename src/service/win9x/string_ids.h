// The string resources of the Windows 9x frame. The resource compiler reads this file too.
#pragma once

#include "service/frame/string_ids.h"

#define IDS_ALREADY_RUNNING 5
