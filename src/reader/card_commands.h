// Sending commands to a card, and the default commands for what a card type leaves to them.
//
// A failure of the transport is returned as it is. A status word that a command does not expect is
// KC_E_INVALID_MEDIA.
#pragma once

#include <array>

#include "reader/context.h"

constexpr BYTE CLA_STANDARD = 0x00;
constexpr BYTE CLA_PROPRIETARY = 0x80;

constexpr BYTE INS_VERIFY = 0x20;
constexpr BYTE INS_CHANGE_PIN = 0x24;
constexpr BYTE INS_SELECT = 0xA4;
constexpr BYTE INS_READ_BINARY = 0xB0;
constexpr BYTE INS_GET_RESPONSE = 0xC0;
constexpr BYTE INS_GET_DATA = 0xCA;
constexpr BYTE INS_UPDATE_BINARY = 0xD6;
constexpr BYTE INS_UPDATE_RECORD = 0xDC;

struct ApduHeader {
  BYTE cla;
  BYTE ins;
  BYTE p1;
  BYTE p2;
};

constexpr ApduHeader SELECT_ELEMENTARY_FILE = {CLA_STANDARD, INS_SELECT, 0x02, 0x00};

// A file is addressed by the prefix of the card's application and its own number. Both are below this.
constexpr DWORD SCARD_FILE_ID_LIMIT = 0xFF;

struct CardAnswer {
  KcStatus transport;  // the rest means something only if this is KC_OK
  BYTE sw1;
  BYTE sw2;
  DWORD length;
};

// Le is the size of `response`.
CardAnswer scard_send(ReaderContext& context, ApduHeader header, Bytes data, MutableBytes response = {});

// Verdicts on an answer.
KcStatus scard_expect_done(const CardAnswer& answer);             // 90 00
KcStatus scard_expect_done_or_pending(const CardAnswer& answer);  // or 61 xx: more waits to be fetched
KcStatus scard_expect_pin_accepted(const CardAnswer& answer);     // 63 Cx, 69 83: KC_E_WRONG_PASSWORD

// A command that must be done, and must bring all of `response`.
KcStatus scard_receive(ReaderContext& context, ApduHeader header, MutableBytes response);

// What a card says about the file or application that it has selected.
struct SelectResponse {
  std::array<BYTE, UINT8_MAX> data;
  DWORD length;
};

// A SELECT that must announce a response, and the GET RESPONSE for it. An unknown target is KC_E_NO_FILE.
KcStatus scard_select_described(ReaderContext& context, ApduHeader select, Bytes target,
                                SelectResponse& response);

// The refusal of a file identifier that both of the plug-in's card types make before they send anything.
KcStatus scard_check_file_id(DWORD prefix, DWORD number);

KcStatus scard_read_binary(ReaderContext& context, const CardTypeDescriptor& type, BYTE p1, BYTE p2,
                           DWORD count, BYTE* buffer);
KcStatus scard_update_binary(ReaderContext& context, const CardTypeDescriptor& type, BYTE p1, BYTE p2,
                             DWORD count, const BYTE* data);
KcStatus scard_select(ReaderContext& context, DWORD prefix, DWORD number);
KcStatus scard_verify(ReaderContext& context, const Pin& pin);

// These three use the operation of the context's card type where it has one.
KcStatus scard_card_select_application(ReaderContext& context);
KcStatus scard_card_verify(ReaderContext& context, const Pin& pin);
// The default SELECT leaves the length SCARD_LENGTH_UNKNOWN.
KcStatus scard_card_select_file(ReaderContext& context, DWORD number, DWORD& length);
