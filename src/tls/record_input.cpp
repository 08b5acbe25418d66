#include "tls/record_input.h"

#include "tls/key_schedule.h"
#include "tls/record_protection.h"

namespace {

// All of a record's alerts are used up at once, so that a flood of them leaves nothing behind.
SECURITY_STATUS tls_read_alert(TlsContext& context, Bytes alerts) {
  for (const uint8_t byte : alerts) {
    if (!context.alert_level) {
      context.alert_level = byte;
      continue;
    }
    const uint8_t level = *context.alert_level;
    context.alert_level.reset();
    context.closed = level == ALERT_FATAL || (level == ALERT_WARNING && byte == ALERT_CLOSE_NOTIFY);
    if (context.closed) return level == ALERT_FATAL ? SEC_E_CONTEXT_EXPIRED : SEC_I_CONTEXT_EXPIRED;
  }
  return SEC_E_OK;
}

// Reads the input record if fewer than `size` handshake bytes are buffered.
SECURITY_STATUS tls_read_fill(TlsContext& context, size_t size) {
  if (context.handshake_input.size() < size && context.input) {
    const SECURITY_STATUS status = tls_read_record(context);
    // No handshake ends well with a close_notify.
    if (status != SEC_E_OK) return status == SEC_I_CONTEXT_EXPIRED ? SEC_E_CONTEXT_EXPIRED : status;
  }
  return context.handshake_input.size() < size ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
}

}  // namespace

SECURITY_STATUS tls_read_record(TlsContext& context) {
  if (!context.input) return SEC_E_OK;
  if (context.closed) return SEC_E_CONTEXT_EXPIRED;
  TlsRecord record = *context.input;
  context.input.reset();
  if (record.ssl2_form()) return SEC_E_ILLEGAL_MESSAGE;
  if (record.is(CONTENT_APPLICATION_DATA)) return SEC_E_INTERNAL_ERROR;

  switch (tls_open_record(context.read, record)) {
    case RecordVerdict::GOOD: break;
    case RecordVerdict::TOO_SHORT:
    case RecordVerdict::MAC_DIFFERS: return SEC_E_DECRYPT_FAILURE;
    case RecordVerdict::NOT_DECRYPTED:
    case RecordVerdict::MAC_NOT_COMPUTED: return SEC_E_INTERNAL_ERROR;
  }

  if (record.is(CONTENT_ALERT)) return tls_read_alert(context, record.body);
  if (record.is(CONTENT_CHANGE_CIPHER_SPEC)) return tls_read_change_cipher_spec(context, record.body);
  return context.handshake_input.append(record.body) ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

SECURITY_STATUS tls_read_handshake_message(TlsContext& context, HandshakeType type, TlsMessageBuffer& body) {
  TlsMessageBuffer& buffered = context.handshake_input;
  if (const SECURITY_STATUS status = tls_read_fill(context, HANDSHAKE_HEADER_SIZE); status != SEC_E_OK) {
    return status;
  }
  ByteReader header(buffered.bytes());
  uint8_t next_type = 0;
  uint32_t length = 0;
  if (!header.u8(next_type) || next_type != type) return CRYPT_E_INVALID_MSG_TYPE;
  if (!header.u24(length) || length > MAX_HANDSHAKE_MESSAGE) return SEC_E_ILLEGAL_MESSAGE;

  const size_t size = HANDSHAKE_HEADER_SIZE + length;
  if (const SECURITY_STATUS status = tls_read_fill(context, size); status != SEC_E_OK) return status;
  const Bytes message = buffered.bytes().first(size);
  if (!tls_handshake_hash_update(context, message) || !body.append(message.last(length))) {
    return SEC_E_INTERNAL_ERROR;
  }
  buffered.drop_front(size);
  return SEC_E_OK;
}
