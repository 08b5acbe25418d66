// Queueing handshake messages, ChangeCipherSpec and alerts, and turning them into records.
//
// Bytes of one content type collect until a flush, so a flight leaves in as few records as its size allows.
// Handshake bytes enter the handshake hash at the flush. Only memory and the provider can fail here.
#pragma once

#include "tls/context.h"

// Appends `size` bytes for the caller to fill in before anything else is written. A change of the content
// type flushes first.
bool tls_write_bytes_at(TlsContext& context, ContentType type, size_t size, MutableBytes& area);
bool tls_write_bytes(TlsContext& context, ContentType type, Bytes bytes);

// Queues the message's header; the body is left to fill in.
bool tls_write_handshake_reserve(TlsContext& context, HandshakeType type, size_t size, MutableBytes& body);
bool tls_write_handshake_message(TlsContext& context, HandshakeType type, Bytes body);

// Runs `bool build(ByteWriter& body)` twice: to measure the body, then to write it in place.
template <class Build>
bool tls_build_handshake_message(TlsContext& context, HandshakeType type, Build build) {
  ByteWriter measure;
  MutableBytes body;
  if (!build(measure) || !tls_write_handshake_reserve(context, type, measure.size(), body)) return false;
  ByteWriter out(body);
  return build(out) && out.ok();
}

// Only close_notify is ever sent. Failures are reported to the caller, not to the peer.
bool tls_send_alert(TlsContext& context, uint8_t level, uint8_t description);

// Moves what is pending into the context's output.
bool tls_flush_output(TlsContext& context);
