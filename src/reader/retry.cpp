#include "reader/retry.h"

#include <algorithm>

#include "reader/card_commands.h"

namespace {

constexpr unsigned RECONNECT_ATTEMPTS = 3;

// A card that comes back each time, only to be reset by the same command, would hold an operation for ever.
constexpr unsigned MOST_RECONNECTIONS = 10;

// Takes a card that has just been powered up through the context's states.
KcStatus restore_card(ReaderContext& context, Bytes atr) {
  if (!std::ranges::equal(atr, Bytes(context.atr, context.atr_length))) return KC_E_WRONG_MEDIA;
  if (const KcStatus status = scard_check_unique(context)) return status;
  if (const KcStatus status = scard_card_select_application(context)) return status;
  if (context.state < SCARD_STATE_VERIFIED) return KC_OK;
  if (const KcStatus status = scard_card_verify(context, context.pin)) return status;
  if (context.state < SCARD_STATE_FILE) return KC_OK;
  DWORD length = 0;
  return scard_card_select_file(context, context.file_number, length);
}

KcStatus reconnect_once(ReaderContext& context) {
  CardBuffer buffer;
  Bytes atr;
  if (const KcStatus status = scard_power_up_aside(context, buffer, atr)) return status;
  const KcStatus status = restore_card(context, atr);
  if (status == KC_E_WRONG_PASSWORD) {
    scard_step_down(context, SCARD_STATE_CARD);
  } else if (status != KC_OK) {
    context.close_session(&context);
  }
  return status;
}

KcStatus recover_from_reset(RetryLoop& loop) {
  if (loop.on_reset == OnReset::REPORT_NO_MEDIA) return KC_E_NO_MEDIA;
  return ++loop.reconnections <= MOST_RECONNECTIONS ? scard_reconnect(loop.context) : KC_E_DEVICE;
}

}  // namespace

bool scard_retry_goes_on(RetryLoop& loop) {
  if (loop.status == SCARD_RETRY_START) return true;
  if (loop.status == KC_OK) return false;
  if (loop.status == SCARD_CARD_RESET) {
    loop.status = recover_from_reset(loop);
    if (loop.status == KC_OK) return true;
    if (loop.status == KC_E_WRONG_PASSWORD) return false;
  }
  if (std::ranges::find(loop.fatal_codes, loop.status) != loop.fatal_codes.end()) return false;

  loop.reconnections = 0;
  const ReaderContext& context = loop.context;
  return context.retry_procedure && context.retry_procedure(context.retry_argument, loop.status) == 0;
}

KcStatus scard_reconnect(ReaderContext& context) {
  if (context.state < SCARD_STATE_CARD) return KC_OK;
  for (unsigned attempt = 1;; ++attempt) {
    const KcStatus status = reconnect_once(context);
    const bool settled = status == KC_OK || status == SCARD_CARD_RESET || status == KC_E_WRONG_PASSWORD;
    if (settled || attempt == RECONNECT_ATTEMPTS) return status;
  }
}

KcStatus scard_check_unique(ReaderContext& context) {
  const CardTypeDescriptor& type = *context.card_type;
  const CardBuffer unique = scard_buffer(type.unique_length);
  if (!unique) return KC_E_NO_MEMORY;
  if (const KcStatus status = type.read_unique(context, type, unique.get())) return status;
  return std::equal(context.unique, context.unique + type.unique_length, unique.get()) ? KC_OK
                                                                                       : KC_E_WRONG_MEDIA;
}

KcStatus scard_power_up_aside(ReaderContext& context, CardBuffer& buffer, Bytes& atr) {
  buffer = scard_buffer(context.atr_capacity);
  if (!buffer) return KC_E_NO_MEMORY;
  DWORD historical_offset = 0;
  DWORD length = context.atr_capacity;
  DWORD transfer_limit = 0;
  const KcStatus status =
      context.open_session(&context, historical_offset, length, buffer.get(), transfer_limit);
  atr = {buffer.get(), length};
  return status;
}
