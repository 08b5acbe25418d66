// The MPCOS-EMV card: applications by name, files addressed in bytes or in words, and an unblocking code.
#include "reader/card_commands.h"
#include "support/byte_stream.h"

namespace {

constexpr DWORD UNIQUE_LENGTH = 8;

constexpr ApduHeader SELECT_BY_NAME = {CLA_STANDARD, INS_SELECT, 0x04, 0x00};
constexpr ApduHeader GET_SERIAL_NUMBER = {CLA_PROPRIETARY, INS_GET_RESPONSE, 0x02, 0xA1};
constexpr ApduHeader CHANGE_PIN = {CLA_PROPRIETARY, INS_CHANGE_PIN, 0x00, 0x00};
constexpr ApduHeader UNBLOCK_PIN = {CLA_PROPRIETARY, INS_CHANGE_PIN, 0x01, 0x00};

// The card's record of a file or an application, in the response to its selection.
constexpr BYTE FILE_RECORD_TAG = 0x85;
struct FileRecord {
  BYTE head[2];
  BYTE id_high;
  BYTE middle[3];
  BYTE size_high;
  BYTE size_low;
  BYTE tail[8];
};

// The historical bytes that tell the card, and the model that addresses files in bytes rather than words.
struct HistoricalBytes {
  BYTE category;
  BYTE maker_data[2];
  BYTE family;
  BYTE version_data[5];
  BYTE model;
};
constexpr BYTE CATEGORY = 0x80;
constexpr BYTE FAMILY = 0x01;
constexpr BYTE BYTE_ADDRESSED_MODEL = 'A';
constexpr DWORD WORD_UNIT = 4;

KcStatus select_with_record(ReaderContext& context, ApduHeader select, Bytes target, FileRecord& record) {
  SelectResponse response;
  if (const KcStatus status = scard_select_described(context, select, target, response)) return status;
  DWORD length = sizeof record;
  const bool found = context.simple_tlv_find(FILE_RECORD_TAG, length, mutable_bytes_of(record).data(),
                                             response.length, response.data.data());
  return found && length == sizeof record ? KC_OK : KC_E_INVALID_MEDIA;
}

KcStatus select_application(ReaderContext& context, const CardTypeDescriptor&, const char* label,
                            DWORD& prefix) {
  FileRecord record;
  const KcStatus status = select_with_record(context, SELECT_BY_NAME, text_bytes(label), record);
  if (status == KC_OK) prefix = record.id_high;
  return status == KC_E_NO_FILE ? KC_E_INVALID_MEDIA : status;
}

KcStatus read_unique(ReaderContext& context, const CardTypeDescriptor&, BYTE* unique) {
  const CardAnswer answer = scard_send(context, GET_SERIAL_NUMBER, {}, {unique, UNIQUE_LENGTH});
  if (const KcStatus status = scard_expect_done_or_pending(answer)) return status;
  return answer.length == UNIQUE_LENGTH ? KC_OK : KC_E_INVALID_MEDIA;
}

// On this card a file's identifier is one above its number.
KcStatus select_file(ReaderContext& context, const CardTypeDescriptor&, DWORD prefix, DWORD number,
                     DWORD& length) {
  if (const KcStatus status = scard_check_file_id(prefix, number)) return status;
  const BYTE file_id[] = {static_cast<BYTE>(prefix), static_cast<BYTE>(number + 1)};
  FileRecord record;
  const KcStatus status = select_with_record(context, SELECT_ELEMENTARY_FILE, file_id, record);
  if (status == KC_OK) length = MAKEWORD(record.size_low, record.size_high);
  return status;
}

// Two digits to a byte.
void pack_pin(const Pin& pin, MutableBytes packed) {
  for (size_t i = 0; i < packed.size(); ++i) {
    packed[i] = static_cast<BYTE>(pin[2 * i] << 4 | (pin[2 * i + 1] & 0x0F));
  }
}

CardAnswer send_new_pin(ReaderContext& context, ApduHeader command, const Pin& proof, const Pin& new_pin) {
  constexpr size_t PACKED_LENGTH = READER_PIN_LENGTH / 2;
  Wiped<std::array<BYTE, 2 * PACKED_LENGTH>> both;
  pack_pin(proof, both.bytes().first(PACKED_LENGTH));
  pack_pin(new_pin, both.bytes().last(PACKED_LENGTH));
  return scard_send(context, command, both.bytes());
}

KcStatus change_pin(ReaderContext& context, const CardTypeDescriptor&, const Pin& old_pin, const Pin& new_pin,
                    DWORD& moved_selection) {
  moved_selection = FALSE;
  return scard_expect_pin_accepted(send_new_pin(context, CHANGE_PIN, old_pin, new_pin));
}

KcStatus reset_pin(ReaderContext& context, const CardTypeDescriptor&, const Pin& code, const Pin& new_pin) {
  return scard_expect_pin_accepted(send_new_pin(context, UNBLOCK_PIN, code, new_pin));
}

constexpr CardTypeDescriptor MPCOS_EMV = {.size = sizeof(CardTypeDescriptor),
                                          .offset_unit = WORD_UNIT,
                                          .unique_length = UNIQUE_LENGTH,
                                          .name = "MPCOS-EMV",
                                          .select_application = select_application,
                                          .read_unique = read_unique,
                                          .select_file = select_file,
                                          .change_pin = change_pin,
                                          .reset_pin = reset_pin,
                                          .free = scard_type_free,
                                          .copy = scard_type_copy};

}  // namespace

KcStatus mpcosemv_is(ReaderContext* /*context*/, CardTypeDescriptor*& type, DWORD historical_offset,
                     DWORD atr_length, const BYTE* atr) {
  ByteReader in(scard_historical_bytes(historical_offset, atr_length, atr));
  HistoricalBytes historical;
  if (!in.record(historical) || historical.category != CATEGORY || historical.family != FAMILY) {
    return KC_E_WRONG_MEDIA;
  }
  CardTypeDescriptor model = MPCOS_EMV;
  if (historical.model == BYTE_ADDRESSED_MODEL) model.offset_unit = SCARD_BYTE_UNIT;
  return scard_type_copy(&model, type);
}
