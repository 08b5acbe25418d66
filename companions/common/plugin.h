// How the contexts and lists that kcmedia and kcrandom hand out begin, which is all that kcsupport needs to
// know to answer for them and to end them.
#pragma once

#include "support/kc_status.h"

struct KcContext {
  void (*destroy)(KcContext* context);
  DWORD flags;  // bit n answers supsys_flag for flag n of CARRIER_FLAG_GROUP, the only group there is
};

struct KcList {
  void (*destroy)(KcList* list);
};
