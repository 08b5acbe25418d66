// The retry loop that every card operation runs in, and the restoring of a card that was removed or reset.
//
// Whenever the plug-in cannot be sure that the card in the reader is the context's own, with the context's
// file selected, it powers the card down. The next command then reports a reset instead of reaching another
// card or another file. Every operation but a login and a PIN reset then restores the card.
#pragma once

#include <initializer_list>

#include "reader/context.h"

// What a retry loop starts with; never returned.
constexpr KcStatus SCARD_RETRY_START = 0x3E00;

enum class OnReset { RECONNECT, REPORT_NO_MEDIA };

struct RetryLoop {
  ReaderContext& context;
  OnReset on_reset;
  std::initializer_list<KcStatus> fatal_codes;
  KcStatus status = SCARD_RETRY_START;
  unsigned reconnections = 0;  // since the retry procedure was last asked
};

// Deals with the loop's status, and tells whether there is to be another attempt.
bool scard_retry_goes_on(RetryLoop& loop);

// Repeats `KcStatus attempt()` until it succeeds, a fatal code comes up or the retry procedure gives up.
template <class Attempt>
KcStatus scard_retry(ReaderContext& context, OnReset on_reset, std::initializer_list<KcStatus> fatal_codes,
                     Attempt attempt) {
  RetryLoop loop{context, on_reset, fatal_codes};
  while (scard_retry_goes_on(loop)) loop.status = attempt();
  return loop.status;
}

// One read or write at a block of the open file.
template <class Operation, class Byte>
KcStatus scard_retry_block_io(Operation operation, ReaderContext& context, DWORD block,
                              std::span<Byte> data) {
  if (block > UINT16_MAX) return KC_E_INVALID_PARAMETER;  // P1 and P2 would name another block
  const auto attempt = [&] {
    return operation(context, *context.card_type, HIBYTE(block), LOBYTE(block),
                     static_cast<DWORD>(data.size()), data.data());
  };
  return scard_retry(context, OnReset::RECONNECT,
                     {KC_E_NO_MEMORY, KC_E_NOT_SUPPORTED, KC_E_WRITE_PROTECT, KC_E_END_OF_FILE}, attempt);
}

// Powers the card up and brings it back to the context's state. Another card is KC_E_WRONG_MEDIA, and is
// never shown the PIN. If the card refuses the PIN, the context forgets it and is left in SCARD_STATE_CARD:
// every further try would bring the card closer to blocking.
KcStatus scard_reconnect(ReaderContext& context);

// Reads the card's identifier; KC_E_WRONG_MEDIA if it is not the context's.
KcStatus scard_check_unique(ReaderContext& context);

// Powers the card up and leaves the context as it is. `atr` is the part of `buffer` that the card filled.
KcStatus scard_power_up_aside(ReaderContext& context, CardBuffer& buffer, Bytes& atr);
