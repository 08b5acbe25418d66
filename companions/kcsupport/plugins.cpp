// kcsupport.dll's side of the contexts and lists that the other two libraries hand out.
#include <limits>

#include "companions/common/plugin.h"
#include "support/container_request.h"
#include "support/kcsupport.h"

KcStatus supsys_flag(KcContext* context, DWORD group, DWORD number, BOOL* value) {
  if (!context || !value) return KC_E_INVALID_PARAMETER;
  if (group != CARRIER_FLAG_GROUP || number >= std::numeric_limits<DWORD>::digits) return KC_E_NOT_SUPPORTED;
  *value = (context->flags >> number & 1) != 0;
  return KC_OK;
}

KcStatus supsys_context_free(KcContext* context) {
  if (context) context->destroy(context);
  return KC_OK;
}

// A list has loaded nothing by itself: a reader plug-in belongs to the contexts that use it.
KcStatus supsys_unregister_all(KcList* list, BOOL /*unload*/) {
  if (list) list->destroy(list);
  return KC_OK;
}
