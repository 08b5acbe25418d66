// The loader's own string resources. The resource compiler reads this file too.
#pragma once

#define IDS_NO_PROVIDER 8
#define IDS_FILES_CHANGED 9
#define IDS_FILES_CHANGED_REBOOT 10
