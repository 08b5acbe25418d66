// The reader context: one connection to a reader port and, once logged in, to one card.
#pragma once

#include <cstddef>
#include <memory>

#include "reader/card_type.h"
#include "reader/detectors.h"
#include "reader/tlv.h"

// Each state has all that the one before it has.
enum ReaderState : DWORD {
  SCARD_STATE_CLOSED,
  SCARD_STATE_CHANNEL,   // a channel is open on a port
  SCARD_STATE_CARD,      // the card is powered up and identified, and the application is selected
  SCARD_STATE_VERIFIED,  // the card has accepted the PIN
  SCARD_STATE_FILE,      // a file is open
};

// The label of the card application that holds the key files.
inline constexpr char SCARD_APPLICATION[] = "NVCSP";

// How a context reaches its reader.
struct ReaderTransport {
  DWORD atr_capacity;
  KcStatus (*open_channel)(ReaderContext* context, const DWORD& port);
  KcStatus (*close_channel)(ReaderContext* context);
  // Powers the card up. `atr_length` brings the room at `atr`.
  KcStatus (*open_session)(ReaderContext* context, DWORD& historical_offset, DWORD& atr_length, BYTE* atr,
                           DWORD& transfer_limit);
  KcStatus (*close_session)(ReaderContext* context);
  // One APDU. `response_length` brings Le, or is null; no more than that ever comes back.
  KcStatus (*exchange)(const ReaderContext* context, BYTE cla, BYTE ins, BYTE p1, BYTE p2, DWORD lc,
                       const BYTE* data, DWORD* response_length, BYTE* response, BYTE& sw1, BYTE& sw2);
};

// Card types of other libraries see this record too. It owns `card_type`, `unique` and `atr`; the channel
// and the detectors it shares with its copies.
struct ReaderContext {
  DWORD size;
  DWORD transfer_limit;
  DWORD atr_capacity;
  decltype(ReaderTransport::exchange) exchange;
  decltype(&scard_ber_tlv_find) ber_tlv_find;
  decltype(&scard_simple_tlv_find) simple_tlv_find;
  CardTypeDescriptor* card_type;
  DetectorEntry* detectors;
  decltype(ReaderTransport::open_channel) open_channel;
  decltype(ReaderTransport::close_channel) close_channel;
  decltype(ReaderTransport::open_session) open_session;
  decltype(ReaderTransport::close_session) close_session;
  ReaderRetryProc retry_procedure;
  void* retry_argument;
  BYTE* unique;  // the card's identifier, of the card type's length
  DWORD file_length;
  DWORD prefix;
  DWORD file_number;  // 0 while none is open
  Pin pin;            // kept to restore the card after a reset
  DWORD open_flags;
  BYTE* atr;
  DWORD atr_length;
  ReaderState state;
  DWORD channel;
  DWORD port;  // 0 until a channel has been opened
};

#ifndef _WIN64
static_assert(sizeof(ReaderContext) == 104 && offsetof(ReaderContext, exchange) == 12 &&
              offsetof(ReaderContext, card_type) == 24 && offsetof(ReaderContext, retry_procedure) == 48 &&
              offsetof(ReaderContext, pin) == 72 && offsetof(ReaderContext, state) == 92);
#endif

// Applies the rule for info blocks to a caller's block; null if it is refused.
template <class Info>
Info* scard_info_accept(void* block, size_t minimum = sizeof(Info)) {
  if (IsBadWritePtr(block, minimum) || *static_cast<DWORD*>(block) < minimum) return nullptr;
  *static_cast<DWORD*>(block) = sizeof(Info);
  return static_cast<Info*>(block);
}

// Room for an ATR or an identifier; empty if there is no memory.
using CardBuffer = std::unique_ptr<BYTE[]>;
CardBuffer scard_buffer(DWORD size);

// Puts a new context into a ReaderInitInfo. A transport that keeps more than a ReaderContext asks for a
// larger record.
KcStatus scard_context_create(void* info_block, DWORD record_size, const ReaderTransport& transport,
                              DetectorEntry* detectors);
KcStatus scard_context_copy(const ReaderContext& source, ReaderContext*& copy);
// Frees what the context owns and wipes it. The reader is told nothing.
void scard_context_destroy(ReaderContext* context);

// Gives up whatever the context has beyond `state`: the file, the PIN, the card and the channel. Going down
// to or through SCARD_STATE_CHANNEL also ends what a failed attempt to reach a card has left.
void scard_step_down(ReaderContext& context, ReaderState state);
