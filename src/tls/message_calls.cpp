#include "tls/message_calls.h"

#include "tls/handshake.h"
#include "tls/record_input.h"
#include "tls/record_protection.h"

namespace {

enum MessagePart { HEADER, DATA, TRAILER, EXTRA };
constexpr size_t BUFFERS_TO_ENCRYPT = 3;
constexpr size_t BUFFERS_TO_DECRYPT = 4;

SECURITY_STATUS readiness(const TlsContext& context) {
  if (FAILED(context.failure)) return context.failure;
  return tls_context_carries_data(context) ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

SECURITY_STATUS decrypt_data_record(TlsContext& context, TlsRecord record, std::span<SecBuffer> message) {
  const MutableBytes sealed = record.body;
  switch (tls_open_record(context.read, record)) {
    case RecordVerdict::GOOD: break;
    case RecordVerdict::TOO_SHORT:
    case RecordVerdict::NOT_DECRYPTED: return SEC_E_DECRYPT_FAILURE;
    case RecordVerdict::MAC_NOT_COMPUTED:
    case RecordVerdict::MAC_DIFFERS: return SEC_E_MESSAGE_ALTERED;
  }
  message[DATA] = ssp_buffer(SECBUFFER_DATA, record.body);
  message[TRAILER] = ssp_buffer(SECBUFFER_STREAM_TRAILER, sealed.subspan(record.body.size()));
  return SEC_E_OK;
}

// The next handshake starts from a fresh session, so nothing that this one proved passes for that one's.
SECURITY_STATUS begin_renegotiation(TlsContext& context, TlsState state) {
  tls_session_uncache(*context.session);
  if (!tls_context_renew_session(context)) return SEC_E_INTERNAL_ERROR;
  context.state = state;
  return SEC_I_RENEGOTIATE;
}

SECURITY_STATUS meet_hello_request(TlsContext& context) {
  if (context.state != TlsState::COMPLETE && context.state != TlsState::CLIENT_RESTART) {
    return SEC_E_ILLEGAL_MESSAGE;
  }
  const SECURITY_STATUS status = tls_client_read_hello_request(context);
  if (status == SEC_I_CONTINUE_NEEDED) return SEC_E_OK;  // the rest is in a later record
  return status == SEC_E_OK ? begin_renegotiation(context, TlsState::CLIENT_RESTART) : status;
}

// The record stays sealed, for AcceptSecurityContext to read.
SECURITY_STATUS meet_client_hello(TlsContext& context, MutableBytes input, std::span<SecBuffer> message) {
  if (context.state != TlsState::COMPLETE && context.state != TlsState::START) return SEC_E_ILLEGAL_MESSAGE;
  std::ranges::fill(message, NO_BUFFER);
  message[EXTRA] = ssp_buffer(SECBUFFER_EXTRA, input);
  return begin_renegotiation(context, TlsState::START);
}

SECURITY_STATUS tls_decrypt_control_record(TlsContext& context, const TlsRecord& record, MutableBytes input,
                                           std::span<SecBuffer> message) {
  if (!record.is(CONTENT_ALERT) && !record.is(CONTENT_HANDSHAKE)) return SEC_E_INTERNAL_ERROR;
  if (record.is(CONTENT_HANDSHAKE) && context.side == TlsSide::SERVER) {
    return meet_client_hello(context, input, message);
  }
  context.input = record;
  const SECURITY_STATUS status =
      record.is(CONTENT_ALERT) ? tls_read_record(context) : meet_hello_request(context);
  context.input.reset();
  return status;
}

}  // namespace

SECURITY_STATUS tls_encrypt_message(TlsContext& context, std::span<SecBuffer> message) {
  if (const SECURITY_STATUS status = readiness(context); status != SEC_E_OK) return status;
  if (message.size() < BUFFERS_TO_ENCRYPT) return SEC_E_INTERNAL_ERROR;
  if (message[DATA].cbBuffer == 0) {
    for (SecBuffer& part : message.first(BUFFERS_TO_ENCRYPT)) part.BufferType = SECBUFFER_EMPTY;
    return SEC_E_OK;
  }

  const MutableBytes header = ssp_buffer_bytes(message[HEADER]);
  const MutableBytes data = ssp_buffer_bytes(message[DATA]);
  const MutableBytes trailer = ssp_buffer_bytes(message[TRAILER]);
  if (data.empty() || data.size() > MAX_MESSAGE_SIZE) return SEC_E_INTERNAL_ERROR;
  if (header.size() < RECORD_HEADER_SIZE || trailer.size() < GOST_MAC_SIZE) return SEC_E_BUFFER_TOO_SMALL;

  message[HEADER].cbBuffer = RECORD_HEADER_SIZE;
  message[TRAILER].cbBuffer = GOST_MAC_SIZE;
  const bool sealed = tls_seal_record(context.write, CONTENT_APPLICATION_DATA,
                                      header.first(RECORD_HEADER_SIZE), data, trailer.first(GOST_MAC_SIZE));
  return tls_context_note(context, sealed ? SEC_E_OK : SEC_E_INTERNAL_ERROR);
}

SECURITY_STATUS tls_decrypt_message(TlsContext& context, std::span<SecBuffer> message) {
  if (context.closed) return SEC_E_CONTEXT_EXPIRED;
  if (const SECURITY_STATUS status = readiness(context); status != SEC_E_OK) return status;
  const auto given = std::ranges::find(message, ULONG{SECBUFFER_DATA}, &SecBuffer::BufferType);
  if (message.size() < BUFFERS_TO_DECRYPT || given == message.end()) return SEC_E_INTERNAL_ERROR;

  SecBuffer token = *given;
  const MutableBytes input = ssp_buffer_bytes(token);
  std::ranges::fill(message, NO_BUFFER);
  message.front() = token;

  TlsRecord record;
  SecBuffer report;
  if (const SECURITY_STATUS status = tls_frame_token(token, report, record); status != SEC_E_OK) {
    message[DATA] = report;
    return status;
  }
  message[HEADER] = ssp_buffer(SECBUFFER_STREAM_HEADER, record.header);
  message[DATA] = ssp_buffer(SECBUFFER_DATA, record.body.first(0));
  message[EXTRA] = report;
  return tls_context_note(context, record.is(CONTENT_APPLICATION_DATA)
                                       ? decrypt_data_record(context, record, message)
                                       : tls_decrypt_control_record(context, record, input, message));
}
