// Finding the first record in a caller's bytes.
#pragma once

#include "tls/protocol.h"
#include "tls/ssp_types.h"

struct TlsRecord {
  MutableBytes header;  // of SSL2_HEADER_SIZE if the record is a ClientHello in SSLv2 form
  MutableBytes body;

  size_t size() const { return header.size() + body.size(); }
  bool ssl2_form() const { return header.size() == SSL2_HEADER_SIZE; }
  // No content type has the top bit, which begins every SSLv2 header.
  bool is(ContentType type) const { return header[0] == type; }
};

// Cuts the token down to its first record. `report` gets the bytes behind it as SECBUFFER_EXTRA, or with
// SEC_E_INCOMPLETE_MESSAGE the count of those still to come as SECBUFFER_MISSING, or else becomes empty.
// Bytes that begin no record are SEC_E_INVALID_TOKEN.
SECURITY_STATUS tls_frame_token(SecBuffer& token, SecBuffer& report, TlsRecord& record);
