#include "tls/record_output.h"

#include "tls/record_protection.h"

namespace {

bool write_record(TlsContext& context, Bytes fragment) {
  const ContentType type = context.pending_type;
  if (type == CONTENT_HANDSHAKE && !tls_handshake_hash_update(context, fragment)) return false;

  const size_t mac_size = tls_mac_size(context.write);
  MutableBytes record;
  if (!context.output.extend(RECORD_HEADER_SIZE + fragment.size() + mac_size, record)) return false;
  const MutableBytes data = record.subspan(RECORD_HEADER_SIZE, fragment.size());
  copy_bytes(data, fragment);
  return tls_seal_record(context.write, type, record.first(RECORD_HEADER_SIZE), data, record.last(mac_size));
}

}  // namespace

bool tls_write_bytes_at(TlsContext& context, ContentType type, size_t size, MutableBytes& area) {
  if (type != context.pending_type && !tls_flush_output(context)) return false;
  context.pending_type = type;
  return context.pending.extend(size, area);
}

bool tls_write_bytes(TlsContext& context, ContentType type, Bytes bytes) {
  MutableBytes area;
  if (!tls_write_bytes_at(context, type, bytes.size(), area)) return false;
  copy_bytes(area, bytes);
  return true;
}

bool tls_write_handshake_reserve(TlsContext& context, HandshakeType type, size_t size, MutableBytes& body) {
  MutableBytes message;
  if (!tls_write_bytes_at(context, CONTENT_HANDSHAKE, HANDSHAKE_HEADER_SIZE + size, message)) return false;
  ByteWriter out(message);
  out.u8(type);
  out.u24(size);
  body = out.reserve(size);
  return out.ok();
}

bool tls_write_handshake_message(TlsContext& context, HandshakeType type, Bytes body) {
  MutableBytes area;
  if (!tls_write_handshake_reserve(context, type, body.size(), area)) return false;
  copy_bytes(area, body);
  return true;
}

bool tls_send_alert(TlsContext& context, uint8_t level, uint8_t description) {
  return tls_write_bytes(context, CONTENT_ALERT, std::array{level, description});
}

bool tls_flush_output(TlsContext& context) {
  Bytes rest = context.pending.bytes();
  const size_t records = (rest.size() + MAX_RECORD_FRAGMENT - 1) / MAX_RECORD_FRAGMENT;
  if (!context.output.reserve(rest.size() + records * (RECORD_HEADER_SIZE + GOST_MAC_SIZE))) return false;

  while (!rest.empty()) {
    const Bytes fragment = rest.first(std::min(rest.size(), MAX_RECORD_FRAGMENT));
    if (!write_record(context, fragment)) return false;
    rest = rest.subspan(fragment.size());
  }
  context.pending.clear();
  return true;
}
