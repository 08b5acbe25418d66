#include "reader/gempc_transport.h"

#include <algorithm>
#include <array>

#include "support/outside_library.h"

namespace {

constexpr DWORD ATR_CAPACITY = 36;
constexpr DWORD TRANSFER_LIMIT = 48;
constexpr size_t LONGEST_RESPONSE = 256;
constexpr unsigned OPEN_ATTEMPTS = 3;

// The driver's records, with the values that the plug-in always passes.
struct ChannelParameters {
  DWORD kind = 4;
  DWORD reserved[2] = {};
  DWORD serial_port = 0;  // from 1
  DWORD baud_rate = 9600;
  DWORD trailer = 255;
};

struct SessionParameters {
  DWORD card_kind = 2;
  DWORD transfer_limit = TRANSFER_LIMIT;
  DWORD atr_length = 0;
  DWORD reserved = 0;
  DWORD historical_offset = 0;
  std::array<BYTE, LONGEST_RESPONSE> atr = {};
};

struct DriverCommand {
  BYTE header[4];
  DWORD lc;
  const BYTE* data;
  DWORD le;
};

struct DriverResponse {
  DWORD length;
  BYTE* data;
  DWORD status_word;
};

static_assert(sizeof(ChannelParameters) == 24 && offsetof(ChannelParameters, serial_port) == 12);
static_assert(offsetof(SessionParameters, atr_length) == 8 && offsetof(SessionParameters, atr) == 20);
#ifndef _WIN64
static_assert(sizeof(DriverCommand) == 16 && sizeof(DriverResponse) == 12);
#endif

// A negative result is a failure.
struct GemPcDriverApi {
  INT16(WINAPI* open_channel)(const ChannelParameters* parameters);
  INT16(WINAPI* close_channel)(WORD channel);
  INT16(WINAPI* lock_channel)(WORD channel);
  INT16(WINAPI* unlock_channel)(WORD channel);
  INT16(WINAPI* open_session)(WORD channel, SessionParameters* parameters);
  INT16(WINAPI* close_session)(WORD channel);
  INT16(WINAPI* exchange_apdu)(WORD channel, const DriverCommand* command, DriverResponse* response);
};

constexpr struct {
  INT16 result;
  KcStatus status;
} DRIVER_FAILURES[] = {
    {-1, KC_E_NO_MEDIA}, {-2, KC_E_DEVICE},      {-3, KC_E_DEVICE},
    {-4, KC_E_DEVICE},   {-5, SCARD_CARD_RESET}, {-6, KC_E_DEVICE},
    {-10, KC_E_DEVICE},  {-420, KC_E_NO_MEMORY}, {-503, SCARD_CARD_RESET},
};

ExtLibBinding<GemPcDriverApi> driver;

bool bind_driver(HMODULE module, GemPcDriverApi& api) {
  return extlib_bind(module, "G4_OpenChannel", api.open_channel) &&
         extlib_bind(module, "G4_CloseChannel", api.close_channel) &&
         extlib_bind(module, "G4_LockChannel", api.lock_channel) &&
         extlib_bind(module, "G4_UnlockChannel", api.unlock_channel) &&
         extlib_bind(module, "G4_OpenSession", api.open_session) &&
         extlib_bind(module, "G4_CloseSession", api.close_session) &&
         extlib_bind(module, "G4_ExchangeApdu", api.exchange_apdu);
}

template <class Entry, class... Arguments>
KcStatus call_driver(Entry entry, DWORD channel, Arguments... arguments) {
  return driver.module ? gempc_map_driver_status(entry(LOWORD(channel), arguments...)) : KC_E_NO_DRIVER;
}

KcStatus gempc_open_channel(ReaderContext* context, const DWORD& port) {
  WORD channel = 0;
  if (const KcStatus status = gempc_channel_open(channel, port)) return status;
  context->channel = channel;
  context->port = port;
  return KC_OK;
}

KcStatus gempc_close_channel(ReaderContext* context) {
  return context ? gempc_channel_close(LOWORD(context->channel)) : KC_OK;
}

KcStatus gempc_open_session(ReaderContext* context, DWORD& historical_offset, DWORD& atr_length, BYTE* atr,
                            DWORD& transfer_limit) {
  if (IsBadWritePtr(context, sizeof *context)) return KC_E_INVALID_PARAMETER;
  SessionParameters session;
  if (const KcStatus status = call_driver(driver.api.open_session, context->channel, &session)) return status;
  atr_length = std::min({atr_length, session.atr_length, ATR_CAPACITY});
  copy_bytes({atr, atr_length}, Bytes(session.atr).first(atr_length));
  historical_offset = session.historical_offset;
  transfer_limit = TRANSFER_LIMIT;
  return KC_OK;
}

KcStatus gempc_close_session(ReaderContext* context) {
  return call_driver(driver.api.close_session, context->channel);
}

// The driver is not told how much room a response has, so it gets room for the longest that a card can send.
KcStatus gempc_exchange_apdu(const ReaderContext* context, BYTE cla, BYTE ins, BYTE p1, BYTE p2, DWORD lc,
                             const BYTE* data, DWORD* response_length, BYTE* response, BYTE& sw1, BYTE& sw2) {
  const DWORD le = response_length ? *response_length : 0;
  if (IsBadReadPtr(context, sizeof *context) || le > LONGEST_RESPONSE) return KC_E_INVALID_PARAMETER;
  const DriverCommand command = {{cla, ins, p1, p2}, lc, data, le};
  Wiped<std::array<BYTE, LONGEST_RESPONSE>> received;
  DriverResponse answer = {.data = received.data()};
  const KcStatus status = call_driver(driver.api.exchange_apdu, context->channel, &command, &answer);
  if (status != KC_OK) return status;

  if (response_length) {
    if (answer.length > le) return KC_E_INVALID_MEDIA;
    copy_bytes({response, le}, received.bytes().first(answer.length));
    *response_length = answer.length;
  }
  sw1 = HIBYTE(answer.status_word);
  sw2 = LOBYTE(answer.status_word);
  return KC_OK;
}

}  // namespace

const ReaderTransport GEMPC_TRANSPORT = {ATR_CAPACITY,       gempc_open_channel,  gempc_close_channel,
                                         gempc_open_session, gempc_close_session, gempc_exchange_apdu};

bool gempc_driver_load() {
  Library library = extlib_load_app_path("w32gcr40.dll", EXTLIB_BARE_NAME_FALLBACK);
  if (!library || (!driver.module && !bind_driver(library.get(), driver.api))) return false;
  return driver.adopt(std::move(library)) == KC_OK;
}

void gempc_driver_unload() { driver.release(true); }

KcStatus gempc_map_driver_status(INT16 result) {
  if (result >= 0) return KC_OK;
  for (const auto& failure : DRIVER_FAILURES) {
    if (failure.result == result) return failure.status;
  }
  return KC_E_INVALID_MEDIA;
}

KcStatus gempc_channel_open(WORD& channel, DWORD port) {
  const ChannelParameters parameters = {.serial_port = port - READER_PORT_COM1 + 1};
  for (unsigned attempt = 0; driver.module && attempt < OPEN_ATTEMPTS; ++attempt) {
    const INT16 result = driver.api.open_channel(&parameters);
    if (result < 0) continue;
    channel = static_cast<WORD>(result);
    return KC_OK;
  }
  return KC_E_DEVICE;
}

KcStatus gempc_channel_close(WORD channel) { return call_driver(driver.api.close_channel, channel); }
