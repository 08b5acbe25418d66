// The RIC card: one fixed application, a PIN that is a record of a file, and no way to unblock it.
#include <algorithm>

#include "reader/card_commands.h"

namespace {

constexpr BYTE APPLICATION_PREFIX = 0x0B;
constexpr DWORD UNIQUE_LENGTH = 4;
constexpr BYTE PIN_FILE[] = {0x00, 0x01};

constexpr ApduHeader SELECT_BY_ID = {CLA_STANDARD, INS_SELECT, 0x00, 0x04};
constexpr ApduHeader GET_SERIAL_NUMBER = {CLA_STANDARD, INS_GET_DATA, 0x01, 0x00};

// The file's size is an entry of the FCP template, whose identifier is 0x62.
constexpr BYTE FCP_CLASS_AND_FORM = 3;
constexpr BYTE FCP_TAG_NUMBER = 2;
constexpr BYTE FCP_FILE_SIZE = 0x80;

// The ATR: direct convention, TB1 and TC1 alone and both zero, and historical bytes that start so.
constexpr BYTE ATR_DIRECT_CONVENTION = 0x3B;
constexpr BYTE ATR_TB1_AND_TC1 = 0x6;
constexpr size_t ATR_HEAD_LENGTH = 4;
constexpr BYTE HISTORICAL_MARK[] = {0x2E, 0x63, 0x0E};

KcStatus select_application(ReaderContext&, const CardTypeDescriptor&, const char* /*label*/, DWORD& prefix) {
  prefix = APPLICATION_PREFIX;
  return KC_OK;
}

KcStatus read_unique(ReaderContext& context, const CardTypeDescriptor&, BYTE* unique) {
  return scard_receive(context, GET_SERIAL_NUMBER, {unique, UNIQUE_LENGTH});
}

KcStatus select_file(ReaderContext& context, const CardTypeDescriptor&, DWORD prefix, DWORD number,
                     DWORD& length) {
  if (const KcStatus status = scard_check_file_id(prefix, number)) return status;
  const BYTE file_id[] = {static_cast<BYTE>(prefix), static_cast<BYTE>(number)};
  SelectResponse fcp;
  if (const KcStatus status = scard_select_described(context, SELECT_BY_ID, file_id, fcp)) return status;

  length = SCARD_LENGTH_UNKNOWN;
  BYTE size[2];
  DWORD digits = sizeof size;
  if (!context.ber_tlv_find(FCP_CLASS_AND_FORM, FCP_TAG_NUMBER, FCP_FILE_SIZE, digits, size, fcp.length,
                            fcp.data.data())) {
    return KC_OK;
  }
  if (digits == 0) return KC_E_INVALID_MEDIA;
  length = digits == 1 ? size[0] : MAKEWORD(size[1], size[0]);
  return KC_OK;
}

KcStatus select_pin_file(ReaderContext& context) {
  return scard_expect_done_or_pending(scard_send(context, SELECT_BY_ID, PIN_FILE));
}

KcStatus verify_pin(ReaderContext& context, const CardTypeDescriptor&, const Pin& pin) {
  if (const KcStatus status = select_pin_file(context)) return status;
  return scard_verify(context, pin);
}

// The card has seen the old PIN already.
KcStatus change_pin(ReaderContext& context, const CardTypeDescriptor&, const Pin& /*old_pin*/,
                    const Pin& new_pin, DWORD& moved_selection) {
  moved_selection = TRUE;
  if (const KcStatus status = select_pin_file(context)) return status;
  return scard_expect_done(scard_send(context, {CLA_STANDARD, INS_UPDATE_RECORD}, new_pin));
}

constexpr CardTypeDescriptor RIC = {.size = sizeof(CardTypeDescriptor),
                                    .offset_unit = SCARD_BYTE_UNIT,
                                    .unique_length = UNIQUE_LENGTH,
                                    .name = "RIC",
                                    .select_application = select_application,
                                    .read_unique = read_unique,
                                    .select_file = select_file,
                                    .verify_pin = verify_pin,
                                    .change_pin = change_pin,
                                    .free = scard_type_free,
                                    .copy = scard_type_copy};

bool head_matches(Bytes atr) {
  if (atr.size() < ATR_HEAD_LENGTH) return false;
  const unsigned interface_bytes = atr[1] >> 4;
  const unsigned historical_count = atr[1] & 0x0F;
  return atr[0] == ATR_DIRECT_CONVENTION && interface_bytes == ATR_TB1_AND_TC1 &&
         historical_count >= sizeof HISTORICAL_MARK && atr[2] == 0 && atr[3] == 0;
}

}  // namespace

KcStatus ric_is(ReaderContext* /*context*/, CardTypeDescriptor*& type, DWORD historical_offset,
                DWORD atr_length, const BYTE* atr) {
  const Bytes historical = scard_historical_bytes(historical_offset, atr_length, atr);
  if (historical.size() < sizeof HISTORICAL_MARK || !head_matches({atr, atr_length}) ||
      !std::ranges::equal(historical.first(sizeof HISTORICAL_MARK), HISTORICAL_MARK)) {
    return KC_E_WRONG_MEDIA;
  }
  return scard_type_copy(&RIC, type);
}
