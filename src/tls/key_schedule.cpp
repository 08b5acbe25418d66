#include "tls/key_schedule.h"

#include "support/compare.h"
#include "tls/record_output.h"

namespace {

constexpr uint8_t CHANGE_CIPHER_SPEC[] = {1};

TlsSide peer_of(const TlsContext& context) {
  return context.side == TlsSide::SERVER ? TlsSide::CLIENT : TlsSide::SERVER;
}

bool set_randoms(const TlsContext& context) {
  const CspKey& master_key = context.session->master_key;
  return tls_csp_set_key_param(master_key, KP_CLIENT_RANDOM, context.handshake.client_random.data()) &&
         tls_csp_set_key_param(master_key, KP_SERVER_RANDOM, context.handshake.server_random.data());
}

bool tls_create_key_block_hash(TlsContext& context) {
  TlsHandshake& handshake = context.handshake;
  if (handshake.key_block) return true;
  // Contexts that resume one session share its master key, and must not mix their randoms.
  const LockGuard guard(context.session->lock);
  if (!set_randoms(context)) return false;
  const ALG_ID algorithm = handshake.suite == SUITE_21 ? ALGID_KEY_BLOCK_208 : ALGID_KEY_BLOCK_144;
  handshake.key_block = tls_csp_create_hash(context.session->master_key, algorithm);
  return static_cast<bool>(handshake.key_block);
}

// Whatever is queued leaves under the old keys.
bool tls_switch_keys(TlsContext& context, TlsRecordKeys& keys, TlsSide sender) {
  if (!tls_flush_output(context) || !tls_create_key_block_hash(context)) return false;
  const DWORD half = sender == TlsSide::SERVER ? CRYPT_SERVER : 0;
  CspKey cipher = tls_csp_derive_key(context.handshake.key_block, ALGID_TLS_WRITE_KEY, half);
  CspKey mac = tls_csp_derive_key(context.handshake.key_block, ALGID_TLS_MAC_KEY, half);
  if (!cipher || !mac) return false;
  keys = {std::move(cipher), std::move(mac), 0};
  return true;
}

bool set_prf_input(const CspHash& prf, DWORD parameter, Bytes input) {
  const CRYPT_DATA_BLOB blob = tls_counted(input);
  return tls_csp_set_hash_param(prf, parameter, &blob);
}

bool tls_compute_finished(TlsContext& context, TlsSide sender, FinishedValue& value) {
  HandshakeDigest digest;
  if (!tls_handshake_hash_value(context, digest)) return false;
  const std::string_view label = sender == TlsSide::SERVER ? "server finished" : "client finished";
  const CspHash prf = tls_csp_create_hash(context.session->master_key, CALG_TLS1PRF);
  return set_prf_input(prf, HP_TLS1PRF_LABEL, text_bytes(label)) &&
         set_prf_input(prf, HP_TLS1PRF_SEED, digest) && tls_csp_get_hash_value(prf, value);
}

// Of every message so far, those that are still queued included.
CspHash handshake_hash_copy(TlsContext& context) {
  return tls_flush_output(context) ? tls_csp_duplicate_hash(context.handshake.hash) : CspHash();
}

}  // namespace

bool tls_start_handshake_hash(TlsContext& context) {
  context.handshake = {};
  context.handshake.hash = tls_csp_create_hash(tls_binding_of(context), ALGID_GOST_HASH);
  return static_cast<bool>(context.handshake.hash);
}

bool tls_handshake_hash_value(TlsContext& context, HandshakeDigest& digest) {
  const CspHash copy = handshake_hash_copy(context);
  return copy && tls_csp_get_hash_value(copy, digest);
}

CspHash tls_handshake_hash_to_sign(TlsContext& context) {
  CspHash copy = handshake_hash_copy(context);
  if (!copy || &copy.binding() == &tls_binding_of(context)) return copy;
  HandshakeDigest digest;
  if (!tls_csp_get_hash_value(copy, digest)) return {};
  CspHash hash = tls_csp_create_hash(tls_binding_of(context), ALGID_GOST_HASH);
  return tls_csp_set_hash_param(hash, HP_HASHVAL, digest.data()) ? std::move(hash) : CspHash();
}

bool tls_derive_master_secret(TlsContext& context) {
  return set_randoms(context) && tls_csp_set_key_param(context.session->master_key, KP_PREHASH, nullptr);
}

bool tls_send_change_cipher_spec(TlsContext& context) {
  return tls_write_bytes(context, CONTENT_CHANGE_CIPHER_SPEC, CHANGE_CIPHER_SPEC) &&
         tls_switch_keys(context, context.write, context.side);
}

SECURITY_STATUS tls_read_change_cipher_spec(TlsContext& context, Bytes body) {
  if (body.empty()) return SEC_I_CONTINUE_NEEDED;
  // Nothing that came under the old keys, or under none, may be completed under the new ones.
  if (context.state != TlsState::READ_FINISHED || context.handshake.peer_finished ||
      !context.handshake_input.empty() || context.alert_level) {
    return SEC_E_ILLEGAL_MESSAGE;
  }
  if (!std::ranges::equal(body, CHANGE_CIPHER_SPEC)) return CRYPT_E_INVALID_MSG_TYPE;

  FinishedValue expected;
  if (!tls_switch_keys(context, context.read, peer_of(context)) ||
      !tls_compute_finished(context, peer_of(context), expected)) {
    return SEC_E_INTERNAL_ERROR;
  }
  context.handshake.peer_finished = expected;
  return SEC_E_OK;
}

bool tls_send_finished(TlsContext& context) {
  FinishedValue& value = context.handshake.own_finished;
  return tls_compute_finished(context, context.side, value) &&
         tls_write_handshake_message(context, FINISHED, value);
}

SECURITY_STATUS tls_check_finished(const TlsContext& context, Bytes body) {
  if (body.size() != sizeof(FinishedValue)) return SEC_E_ILLEGAL_MESSAGE;
  const std::optional<FinishedValue>& expected = context.handshake.peer_finished;
  return expected && cmpmem_equal(body, *expected) ? SEC_E_OK : SEC_E_MESSAGE_ALTERED;
}
