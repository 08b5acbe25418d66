#include "core/error_detail.h"

#include <optional>

#include "support/thread_slot.h"

namespace {

constinit std::optional<ThreadSlot> detail_slot;

}  // namespace

bool error_detail_init() {
  if (!detail_slot.emplace().allocated()) detail_slot.reset();
  return detail_slot.has_value();
}

void error_detail_done() { detail_slot.reset(); }

void error_detail_set(ErrorDetailCode detail) {
  if (detail_slot) detail_slot->set(ULongToPtr(detail));
}

ErrorDetailCode error_detail_get() {
  return detail_slot ? static_cast<ErrorDetailCode>(PtrToUlong(detail_slot->get())) : DETAIL_NONE;
}
