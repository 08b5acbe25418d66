// How the contexts and lists that kcmedia and kcrandom hand out begin, which is all that kcsupport needs to
// know to answer for them and to end them.
#pragma once

#include "support/kc_status.h"

struct KcContext {
  void (*destroy)(KcContext* context);
  DWORD flags;  // bit n answers supsys_flag for flag n of group KC_FLAG_GROUP
};

// The only group of flags there is.
constexpr DWORD KC_FLAG_GROUP = 1;

struct KcList {
  void (*destroy)(KcList* list);
};
