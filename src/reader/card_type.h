// A kind of smart card: a table of its properties and operations, and the detector that knows it by its ATR.
#pragma once

#include <cstddef>

#include "reader/pin.h"
#include "reader/reader_interface.h"

// The length of a file whose card does not tell it.
constexpr DWORD SCARD_LENGTH_UNKNOWN = 0xFFFF;
// The offset unit of a card that addresses every byte.
constexpr DWORD SCARD_BYTE_UNIT = 1;

// Where an operation is null, a default command of card_commands.h takes its place or the card goes without.
struct CardTypeDescriptor {
  template <class... Arguments>
  using Operation = KcStatus (*)(ReaderContext& context, const CardTypeDescriptor& type, Arguments...);
  using Read = Operation<BYTE /*p1*/, BYTE /*p2*/, DWORD /*count*/, BYTE*>;
  using Write = Operation<BYTE /*p1*/, BYTE /*p2*/, DWORD /*count*/, const BYTE*>;
  using MeasureFile = Operation<DWORD /*prefix*/, DWORD /*number*/, DWORD& /*length*/>;

  DWORD size;
  DWORD offset_unit;  // low byte: P1 and P2 count a file's bytes in blocks of so many
  DWORD unique_length;
  const char* name;
  Operation<const char* /*label*/, DWORD& /*prefix*/> select_application;
  Read read;
  Write write;
  Operation<BYTE* /*unique*/> read_unique;  // required
  MeasureFile select_file;
  MeasureFile file_length;  // leaves the selection alone
  Operation<const Pin&> verify_pin;
  Operation<const Pin& /*old*/, const Pin& /*new*/, DWORD& /*moved_selection*/> change_pin;
  Operation<const Pin& /*unblocking code*/, const Pin& /*new*/> reset_pin;
  void (*free)(CardTypeDescriptor* type);
  KcStatus (*copy)(const CardTypeDescriptor* type, CardTypeDescriptor*& copy);
};

#ifndef _WIN64
static_assert(sizeof(CardTypeDescriptor) == 60 && offsetof(CardTypeDescriptor, select_application) == 16 &&
              offsetof(CardTypeDescriptor, verify_pin) == 40 && offsetof(CardTypeDescriptor, free) == 52);
#endif

// Hands out a new copy of its card type's descriptor, or answers KC_E_WRONG_MEDIA for another card.
using CardTypeDetector = KcStatus (*)(ReaderContext* context, CardTypeDescriptor*& type,
                                      DWORD historical_offset, DWORD atr_length, const BYTE* atr);

extern "C" KcStatus ric_is(ReaderContext* context, CardTypeDescriptor*& type, DWORD historical_offset,
                           DWORD atr_length, const BYTE* atr);
extern "C" KcStatus mpcosemv_is(ReaderContext* context, CardTypeDescriptor*& type, DWORD historical_offset,
                                DWORD atr_length, const BYTE* atr);

// The free and copy operations of a descriptor that points to nothing of its own.
void scard_type_free(CardTypeDescriptor* type);
KcStatus scard_type_copy(const CardTypeDescriptor* type, CardTypeDescriptor*& copy);

// The historical bytes of an ATR; empty if the offset lies outside it or it cannot be read.
Bytes scard_historical_bytes(DWORD historical_offset, DWORD atr_length, const BYTE* atr);
