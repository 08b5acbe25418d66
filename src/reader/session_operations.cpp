// The operations on a card session: logging in and out, the PIN, and the card's identity.
#include <algorithm>

#include "reader/card_commands.h"
#include "reader/operations.h"
#include "reader/retry.h"
#include "support/byte_stream.h"

namespace {

constexpr std::initializer_list<KcStatus> FATAL_WITH_A_PIN = {KC_E_WRONG_PASSWORD, KC_E_PASSWORD_REQUIRED,
                                                              KC_E_NO_MEMORY};

// Powers up whatever card is in the reader and finds its type. What an earlier attempt found is dropped.
KcStatus find_card(ReaderContext& context, DWORD port) {
  scard_step_down(context, SCARD_STATE_CHANNEL);
  if (context.state == SCARD_STATE_CLOSED) {
    if (const KcStatus status = context.open_channel(&context, port)) return status;
    context.state = SCARD_STATE_CHANNEL;
  }

  context.atr = scard_buffer(context.atr_capacity).release();
  if (!context.atr) return KC_E_NO_MEMORY;
  context.atr_length = context.atr_capacity;
  DWORD historical_offset = 0;
  const KcStatus status = context.open_session(&context, historical_offset, context.atr_length, context.atr,
                                               context.transfer_limit);
  if (status != KC_OK) return status;
  return scard_identify(context, context.detectors, historical_offset, {context.atr, context.atr_length},
                        context.card_type);
}

KcStatus enter_application(ReaderContext& context) {
  const CardTypeDescriptor& type = *context.card_type;
  context.unique = scard_buffer(type.unique_length).release();
  if (!context.unique) return KC_E_NO_MEMORY;
  if (const KcStatus status = type.read_unique(context, type, context.unique)) return status;
  if (const KcStatus status = scard_card_select_application(context)) return status;
  context.state = SCARD_STATE_CARD;
  return KC_OK;
}

KcStatus try_login(ReaderContext& context, DWORD port, const Pin& pin) {
  if (const KcStatus status = find_card(context, port)) return status;
  if (const KcStatus status = enter_application(context)) return status;
  if (const KcStatus status = scard_card_verify(context, pin)) return status;
  context.pin = pin;
  context.state = SCARD_STATE_VERIFIED;
  return KC_OK;
}

KcStatus try_change_pin(ReaderContext& context, const Pin& new_pin) {
  const CardTypeDescriptor& type = *context.card_type;
  if (!type.change_pin) return KC_E_NOT_SUPPORTED;
  DWORD moved_selection = FALSE;
  const KcStatus status = type.change_pin(context, type, context.pin, new_pin, moved_selection);
  if (status == KC_OK) context.pin = new_pin;
  // The card has another PIN by now, and each further try with this one would bring it closer to blocking.
  if (status == KC_E_WRONG_PASSWORD) scard_step_down(context, SCARD_STATE_CARD);
  return status;
}

KcStatus try_unblock(ReaderContext& context, bool connect, DWORD port, const Pin& code, const Pin& new_pin) {
  if (const KcStatus status = connect ? find_card(context, port) : KC_OK) return status;
  const CardTypeDescriptor& type = *context.card_type;
  if (!type.reset_pin) return KC_E_NOT_SUPPORTED;
  if (const KcStatus status = connect ? enter_application(context) : KC_OK) return status;
  return type.reset_pin(context, type, code, new_pin);
}

// A change of the PIN may have selected another file.
void select_open_file_again(ReaderContext& context) {
  if (context.state != SCARD_STATE_FILE) return;
  DWORD length = 0;
  if (scard_card_select_file(context, context.file_number, length) != KC_OK) context.close_session(&context);
}

KcStatus check_any_card(ReaderContext& context) {
  CardBuffer buffer;
  Bytes atr;
  const KcStatus status = scard_power_up_aside(context, buffer, atr);
  if (status == KC_OK) context.close_session(&context);
  return status;
}

// Writes as much of the text as fits, and returns the length of the whole.
size_t write_unique_text(const ReaderContext& context, MutableBytes room) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  ByteWriter out(room);
  for (const uint8_t character : text_bytes(context.card_type->name)) out.u8(character);
  out.u8(':');
  for (const uint8_t byte : Bytes(context.unique, context.card_type->unique_length)) {
    out.u8(DIGITS[byte >> 4]);
    out.u8(DIGITS[byte & 0x0F]);
  }
  return out.size();
}

}  // namespace

KcStatus scard_op_login(ReaderContext& context, ReaderLoginInfo& info) {
  if (info.type > READER_LOGIN_PIN || context.state != SCARD_STATE_CLOSED) return KC_E_INVALID_PARAMETER;
  Wiped<Pin> pin;
  const char* text = info.type == READER_LOGIN_PIN ? info.pin : nullptr;
  if (const KcStatus status = scard_pin_from_text(text, pin)) return status;

  const KcStatus status = scard_retry(context, OnReset::REPORT_NO_MEDIA, FATAL_WITH_A_PIN,
                                      [&] { return try_login(context, info.port, pin); });
  if (status != KC_OK) scard_step_down(context, SCARD_STATE_CLOSED);
  return status;
}

KcStatus scard_op_logout(ReaderContext* context, ReaderContextInfo& info) {
  if (!context || context->state == SCARD_STATE_CLOSED) return KC_OK;
  info.context = context;
  scard_step_down(*context, SCARD_STATE_CLOSED);
  return KC_OK;
}

KcStatus scard_op_same_media(ReaderContext& context, ReaderEmptyInfo& /*info*/) {
  if (context.state == SCARD_STATE_CLOSED) return KC_OK;
  if (context.state == SCARD_STATE_CHANNEL) return check_any_card(context);
  const KcStatus status = scard_check_unique(context);
  if (status == KC_E_WRONG_MEDIA) context.close_session(&context);
  return status == SCARD_CARD_RESET ? scard_reconnect(context) : status;
}

KcStatus scard_op_unique_get(ReaderContext& context, ReaderUniqueInfo& info) {
  if (context.state < SCARD_STATE_CARD || !context.unique) return KC_E_INVALID_PARAMETER;
  const size_t capacity = info.text ? info.length : 0;
  if (capacity > 0 && (IsBadWritePtr(info.text, capacity) || IsBadWritePtr(info.text + capacity, 1))) {
    return KC_E_INVALID_PARAMETER;
  }
  const size_t length = write_unique_text(context, {reinterpret_cast<uint8_t*>(info.text), capacity});
  if (capacity > 0) info.text[std::min(length, capacity)] = info.text[capacity] = '\0';
  info.length = static_cast<DWORD>(length);
  return KC_OK;
}

KcStatus scard_op_passwd_change(ReaderContext& context, ReaderPasswdChangeInfo& info) {
  if (context.state < SCARD_STATE_VERIFIED) return KC_E_INVALID_PARAMETER;
  Wiped<Pin> new_pin;
  if (const KcStatus status = scard_pin_from_text(info.new_pin, new_pin)) return status;

  const KcStatus status = scard_retry(context, OnReset::RECONNECT, FATAL_WITH_A_PIN,
                                      [&] { return try_change_pin(context, new_pin); });
  select_open_file_again(context);
  return status;
}

KcStatus scard_op_passwd_clear(ReaderContext& context, ReaderPasswdClearInfo& info) {
  Wiped<Pin> code;
  Wiped<Pin> default_pin;
  if (const KcStatus status = scard_pin_from_text(info.unblocking_code, code)) return status;
  if (const KcStatus status = scard_pin_from_text(nullptr, default_pin)) return status;

  const ReaderState state = context.state;
  const auto attempt = [&] {
    if (state >= SCARD_STATE_VERIFIED) return try_change_pin(context, default_pin);
    return try_unblock(context, state < SCARD_STATE_CARD, info.port, code, default_pin);
  };
  const KcStatus status =
      scard_retry(context, OnReset::REPORT_NO_MEDIA, {KC_E_WRONG_PASSWORD, KC_E_NO_MEMORY}, attempt);
  select_open_file_again(context);
  scard_step_down(context, state);
  return status;
}
