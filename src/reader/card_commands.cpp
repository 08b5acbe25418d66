#include "reader/card_commands.h"

namespace {

constexpr WORD SW_DONE = 0x9000;
constexpr WORD SW_PIN_BLOCKED = 0x6983;
constexpr WORD SW_FILE_NOT_FOUND = 0x6A82;
constexpr WORD SW_WRONG_PIN = 0x63C0;  // with the tries that are left in the low four bits
constexpr WORD SW_TRIES_MASK = 0x000F;
constexpr BYTE SW1_RESPONSE_PENDING = 0x61;  // with its length in SW2

// An answer that did not arrive has no status word.
WORD status_word(const CardAnswer& answer) {
  return answer.transport == KC_OK ? MAKEWORD(answer.sw2, answer.sw1) : 0;
}

bool response_pending(const CardAnswer& answer) {
  return HIBYTE(status_word(answer)) == SW1_RESPONSE_PENDING;
}

KcStatus unexpected(const CardAnswer& answer) {
  return answer.transport == KC_OK ? KC_E_INVALID_MEDIA : answer.transport;
}

}  // namespace

CardAnswer scard_send(ReaderContext& context, ApduHeader header, Bytes data, MutableBytes response) {
  CardAnswer answer = {.length = static_cast<DWORD>(response.size())};
  answer.transport = context.exchange(
      &context, header.cla, header.ins, header.p1, header.p2, static_cast<DWORD>(data.size()), data.data(),
      response.empty() ? nullptr : &answer.length, response.data(), answer.sw1, answer.sw2);
  return answer;
}

KcStatus scard_expect_done(const CardAnswer& answer) {
  return status_word(answer) == SW_DONE ? KC_OK : unexpected(answer);
}

KcStatus scard_expect_done_or_pending(const CardAnswer& answer) {
  return response_pending(answer) ? KC_OK : scard_expect_done(answer);
}

KcStatus scard_expect_pin_accepted(const CardAnswer& answer) {
  const WORD word = status_word(answer);
  if ((word & ~SW_TRIES_MASK) == SW_WRONG_PIN || word == SW_PIN_BLOCKED) return KC_E_WRONG_PASSWORD;
  return scard_expect_done(answer);
}

KcStatus scard_receive(ReaderContext& context, ApduHeader header, MutableBytes response) {
  const CardAnswer answer = scard_send(context, header, {}, response);
  return answer.length == response.size() ? scard_expect_done(answer) : unexpected(answer);
}

KcStatus scard_select_described(ReaderContext& context, ApduHeader select, Bytes target,
                                SelectResponse& response) {
  const CardAnswer selected = scard_send(context, select, target);
  if (status_word(selected) == SW_FILE_NOT_FOUND) return KC_E_NO_FILE;
  if (!response_pending(selected) || selected.sw2 == 0) return unexpected(selected);

  const MutableBytes announced = MutableBytes(response.data).first(selected.sw2);
  const CardAnswer fetched = scard_send(context, {CLA_STANDARD, INS_GET_RESPONSE}, {}, announced);
  response.length = fetched.length;
  return scard_expect_done(fetched);
}

KcStatus scard_check_file_id(DWORD prefix, DWORD number) {
  if (prefix >= SCARD_FILE_ID_LIMIT) return KC_E_NO_LIBRARY;
  return number < SCARD_FILE_ID_LIMIT ? KC_OK : KC_E_NO_FILE;
}

KcStatus scard_read_binary(ReaderContext& context, const CardTypeDescriptor& /*type*/, BYTE p1, BYTE p2,
                           DWORD count, BYTE* buffer) {
  return scard_receive(context, {CLA_STANDARD, INS_READ_BINARY, p1, p2}, {buffer, count});
}

KcStatus scard_update_binary(ReaderContext& context, const CardTypeDescriptor& /*type*/, BYTE p1, BYTE p2,
                             DWORD count, const BYTE* data) {
  return scard_expect_done(scard_send(context, {CLA_STANDARD, INS_UPDATE_BINARY, p1, p2}, {data, count}));
}

KcStatus scard_select(ReaderContext& context, DWORD prefix, DWORD number) {
  if (scard_check_file_id(prefix, number) != KC_OK) return KC_E_NO_FILE;
  const BYTE file_id[] = {static_cast<BYTE>(prefix), static_cast<BYTE>(number)};
  const CardAnswer answer = scard_send(context, SELECT_ELEMENTARY_FILE, file_id);
  return status_word(answer) == SW_FILE_NOT_FOUND ? KC_E_NO_FILE : scard_expect_done(answer);
}

KcStatus scard_verify(ReaderContext& context, const Pin& pin) {
  return scard_expect_pin_accepted(scard_send(context, {CLA_STANDARD, INS_VERIFY}, pin));
}

KcStatus scard_card_select_application(ReaderContext& context) {
  const CardTypeDescriptor& type = *context.card_type;
  if (!type.select_application) return KC_OK;
  return type.select_application(context, type, SCARD_APPLICATION, context.prefix);
}

KcStatus scard_card_verify(ReaderContext& context, const Pin& pin) {
  const CardTypeDescriptor& type = *context.card_type;
  return type.verify_pin ? type.verify_pin(context, type, pin) : scard_verify(context, pin);
}

KcStatus scard_card_select_file(ReaderContext& context, DWORD number, DWORD& length) {
  const CardTypeDescriptor& type = *context.card_type;
  if (type.select_file) return type.select_file(context, type, context.prefix, number, length);
  length = SCARD_LENGTH_UNKNOWN;
  return scard_select(context, context.prefix, number);
}
