#include "reader/context.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

ReaderContext* allocate_record(DWORD size) { return static_cast<ReaderContext*>(std::calloc(1, size)); }

// Null stays null.
bool copy_buffer(const BYTE* source, DWORD size, BYTE*& copy) {
  if (!source) return true;
  copy = scard_buffer(size).release();
  if (copy) copy_bytes({copy, size}, {source, size});
  return copy != nullptr;
}

void forget_card(ReaderContext& context) {
  if (CardTypeDescriptor* type = std::exchange(context.card_type, nullptr)) {
    (type->free ? type->free : scard_type_free)(type);
  }
  delete[] std::exchange(context.unique, nullptr);
  delete[] std::exchange(context.atr, nullptr);
  context.atr_length = 0;
  context.prefix = 0;
}

}  // namespace

CardBuffer scard_buffer(DWORD size) { return CardBuffer(new (std::nothrow) BYTE[size]()); }

KcStatus scard_context_create(void* info_block, DWORD record_size, const ReaderTransport& transport,
                              DetectorEntry* detectors) {
  auto* info = scard_info_accept<ReaderInitInfo>(info_block, offsetof(ReaderInitInfo, optional));
  if (!info) return KC_E_INVALID_PARAMETER;
  ReaderContext* context = allocate_record(record_size);
  if (!context) return KC_E_NO_MEMORY;
  *context = {.size = record_size,
              .atr_capacity = transport.atr_capacity,
              .exchange = transport.exchange,
              .ber_tlv_find = scard_ber_tlv_find,
              .simple_tlv_find = scard_simple_tlv_find,
              .detectors = detectors,
              .open_channel = transport.open_channel,
              .close_channel = transport.close_channel,
              .open_session = transport.open_session,
              .close_session = transport.close_session};
  info->context = context;
  return KC_OK;
}

KcStatus scard_context_copy(const ReaderContext& source, ReaderContext*& copy) {
  Owned<ReaderContext, scard_context_destroy> made(allocate_record(source.size));
  if (!made) return KC_E_NO_MEMORY;
  std::memcpy(made.get(), &source, source.size);
  made->card_type = nullptr;
  made->unique = nullptr;
  made->atr = nullptr;

  if (const CardTypeDescriptor* type = source.card_type) {
    if (const KcStatus status = (type->copy ? type->copy : scard_type_copy)(type, made->card_type)) {
      return status;
    }
    if (!copy_buffer(source.unique, type->unique_length, made->unique)) return KC_E_NO_MEMORY;
  }
  if (!copy_buffer(source.atr, source.atr_capacity, made->atr)) return KC_E_NO_MEMORY;
  copy = made.release();
  return KC_OK;
}

void scard_context_destroy(ReaderContext* context) {
  forget_card(*context);
  wipe({reinterpret_cast<uint8_t*>(context), context->size});
  std::free(context);
}

void scard_step_down(ReaderContext& context, ReaderState state) {
  if (state < SCARD_STATE_FILE) {
    context.file_number = 0;
    context.file_length = 0;
    context.open_flags = 0;
  }
  if (state < SCARD_STATE_VERIFIED) wipe(context.pin);
  if (state < SCARD_STATE_CARD && context.state >= SCARD_STATE_CHANNEL) {
    forget_card(context);
    context.close_session(&context);
    if (state < SCARD_STATE_CHANNEL) context.close_channel(&context);
  }
  context.state = std::min(context.state, state);
}
