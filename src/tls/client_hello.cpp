#include "tls/client_hello.h"

#include "tls/record_input.h"
#include "tls/renegotiation.h"

namespace {

// A hello in the SSLv2 form may offer no more TLS suites than the same hello in TLS form could hold in 1024
// bytes, besides its version, random, empty session id, suite list length and one compression method.
constexpr size_t LONGEST_V2_HELLO_AS_TLS = 1024;
constexpr size_t V2_HELLO_AS_TLS_FIXED_PART = 2 + TLS_RANDOM_SIZE + 1 + 2 + 2;
constexpr size_t MAX_V2_HELLO_TLS_SUITES =
    (LONGEST_V2_HELLO_AS_TLS - V2_HELLO_AS_TLS_FIXED_PART) / sizeof(CipherSuite);

void note_suite(ClientHello& hello, uint32_t suite) {
  hello.offers_suite_31 |= suite == SUITE_31;
  hello.signalling_suite |= suite == RENEGOTIATION_SIGNAL;
}

SECURITY_STATUS tls_parse_client_hello(TlsContext& context, ClientHello& hello) {
  ByteReader in(hello.storage.bytes());
  uint16_t version = 0;
  uint8_t id_size = 0;
  if (!in.u16(version) || !in.bytes(context.handshake.client_random) || !in.u8(id_size)) {
    return SEC_E_INTERNAL_ERROR;
  }
  if (!context.established && HIBYTE(version) != TLS_MAJOR_VERSION) return SEC_E_INTERNAL_ERROR;
  if (id_size > MAX_SESSION_ID_SIZE) return SEC_E_ILLEGAL_MESSAGE;

  Bytes suites;
  if (!in.view(id_size, hello.session_id) || !in.u16_prefixed(suites) || (suites.empty() && id_size != 0)) {
    return SEC_E_INTERNAL_ERROR;
  }
  uint16_t suite = 0;
  for (ByteReader offered(suites); offered.u16(suite);) note_suite(hello, suite);

  // A hello that ends with its suites has neither compression methods nor extensions to show.
  Bytes compression_methods;
  HelloExtensions extensions;
  if (!in.empty() &&
      (!in.u8_prefixed(compression_methods) || !tls_read_client_hello_extensions(in.rest(), extensions))) {
    return SEC_E_INTERNAL_ERROR;
  }
  hello.renegotiation_info = extensions.renegotiation_info;
  return SEC_E_OK;
}

// Its session id is of no use to TLS, and its challenge becomes the end of the client random.
bool tls_convert_v2_client_hello(TlsContext& context, Bytes body, ClientHello& hello) {
  ByteReader in(body);
  uint8_t type = 0;
  uint16_t version = 0;
  uint16_t specs_size = 0;
  uint16_t id_size = 0;
  uint16_t challenge_size = 0;
  Bytes specs;
  Bytes challenge;
  if (!in.u8(type) || type != CLIENT_HELLO || !in.u16(version) || HIBYTE(version) != TLS_MAJOR_VERSION ||
      !in.u16(specs_size) || !in.u16(id_size) || !in.u16(challenge_size) || !in.view(specs_size, specs) ||
      !in.skip(id_size) || !in.view(challenge_size, challenge) || !in.empty()) {
    return false;
  }
  challenge = challenge.first(std::min(challenge.size(), TLS_RANDOM_SIZE));
  copy_bytes(MutableBytes(context.handshake.client_random).last(challenge.size()), challenge);

  // A three-byte cipher spec that begins with 0 is a TLS suite.
  size_t tls_suites = 0;
  uint32_t spec = 0;
  for (ByteReader offered(specs); offered.u24(spec);) {
    if (spec <= UINT16_MAX) ++tls_suites;
    note_suite(hello, spec);
  }
  return tls_suites <= MAX_V2_HELLO_TLS_SUITES && tls_handshake_hash_update(context, body);
}

}  // namespace

SECURITY_STATUS tls_read_client_hello(TlsContext& context, ClientHello& hello) {
  if (!context.input) return SEC_I_CONTINUE_NEEDED;
  const TlsRecord record = *context.input;
  if (record.ssl2_form()) {
    context.input.reset();
    // That form has no protection, so it can only be the first thing on a connection.
    const bool first = !context.established && context.handshake_input.empty();
    return first && tls_convert_v2_client_hello(context, record.body, hello) ? SEC_E_OK
                                                                             : SEC_E_INTERNAL_ERROR;
  }
  if (!record.is(CONTENT_HANDSHAKE)) return SEC_E_INTERNAL_ERROR;

  const SECURITY_STATUS status = tls_read_handshake_message(context, CLIENT_HELLO, hello.storage);
  if (status == CRYPT_E_INVALID_MSG_TYPE && !context.established) return SEC_E_INTERNAL_ERROR;
  return status == SEC_E_OK ? tls_parse_client_hello(context, hello) : status;
}
