// The string resources that every host has. The resource compiler reads this file too.
#pragma once

#define IDS_DISPLAY_NAME 1
#define IDS_USAGE 2
