#include "kernel/cipher_engine.h"

#include <utility>

#include "core/cipher_modes.h"
#include "core/error_detail.h"
#include "core/tester.h"
#include "kernel/arguments.h"
#include "kernel/hash_object.h"
#include "kernel/session_key.h"

namespace {

// After this many bytes of one message the checks run again.
constexpr uint32_t FAST_PATH_WINDOW = 0x8000000;

struct Piece {
  MutableBytes data;
  HashObject* hash;
  bool decrypting;
  bool final;

  uint32_t hash_handle() const { return hash ? hash->handle : 0; }
};

bool run_cipher(SessionKey& key, const PendingWork& work, MutableBytes data) {
  const SecureBuffer& sbox = param_sbox(*key.cipher_set);
  if (work.key_meshing) return cctx_process(data, *key.cipher, sbox, work.mode);
  const auto cfb = work.decrypting ? cctx_cfb_decrypt : cctx_cfb_encrypt;
  (work.mode == CIPHER_MODE_GAMMA ? cctx_gamma : cfb)(data, *key.cipher, sbox);
  return true;
}

bool cipher_continue(SessionKey& key, const PendingWork& work, const Piece& piece) {
  const auto hash_plaintext = [&] { return !piece.hash || hash_data(*piece.hash, piece.data); };
  return work.decrypting ? run_cipher(key, work, piece.data) && hash_plaintext()
                         : hash_plaintext() && run_cipher(key, work, piece.data);
}

// Starts a new window when the old one has passed.
bool inside_window(CipherContext& cipher) {
  if (cipher.byte_count - cipher.engine_mark <= FAST_PATH_WINDOW) return true;
  cipher.engine_mark = cipher.byte_count;
  return false;
}

// A finished hash is refused on the full path, before the data is touched.
bool asks_for(const Piece& piece, const PendingWork& work) {
  return !piece.final && piece.decrypting == work.decrypting && piece.hash_handle() == work.hash_handle &&
         !(piece.hash && piece.hash->finished);
}

bool check_key(const KeyObject& key, const SessionKey& part, bool decrypting) {
  if (key.algorithm != ALGID_GOST_CIPHER) return fail(NTE_BAD_ALGID);
  if (part.mode != KEY_MODE_COUNTER && part.mode != KEY_MODE_CFB) return fail(NTE_BAD_ALGID);
  if (!(key.permissions & (decrypting ? CRYPT_DECRYPT : CRYPT_ENCRYPT))) return fail(NTE_PERM);
  if (!cctx_verify(*part.cipher, param_sbox(*part.cipher_set))) return fail(NTE_FAIL, DETAIL_KEY_CHECK);
  return true;
}

// The data is zeroed so that a caller who overlooks the failure does not send plaintext.
bool require_tested(SelfTestBits tests, ErrorDetailCode detail, MutableBytes data) {
  if (tester_passed(tests)) return true;
  wipe(data);
  return fail(NTE_FAIL, detail);
}

// Does the piece's work and leaves it pending for the next, or ends the message.
bool run_checked(ProviderContext& context, SessionKey& key, CipherMode mode, const Piece& piece) {
  if (!piece.decrypting && !masked_remask(*context.generator, *key.cipher->key_in_use)) return false;
  key.pending = {.mode = mode,
                 .decrypting = piece.decrypting,
                 .key_meshing = key.key_meshing != 0,
                 .hash_handle = piece.hash_handle()};
  return cipher_continue(key, *key.pending, piece) && (!piece.final || sesskey_reset(context, key));
}

bool cipher_counter(ProviderContext& context, SessionKey& key, const Piece& piece) {
  if (!require_tested(SELFTEST_ECB_ENC | SELFTEST_GAMMA, DETAIL_CNT_UNTESTED, piece.data)) return false;
  if (!std::exchange(key.started, true)) {
    CipherContext& cipher = *key.cipher;
    cipher.counter = cipher.iv;
    cctx_ecb_encrypt(cipher.counter, cipher, param_sbox(*key.cipher_set));
  }
  return run_checked(context, key, CIPHER_MODE_GAMMA, piece);
}

bool cipher_cfb(ProviderContext& context, SessionKey& key, const Piece& piece) {
  if (!piece.decrypting && !require_tested(SELFTEST_CFB_ENC, DETAIL_CFB_UNTESTED, piece.data)) return false;
  if (!std::exchange(key.started, true)) key.cipher->feedback = key.cipher->iv;
  return run_checked(context, key, piece.decrypting ? CIPHER_MODE_CFB_DECRYPT : CIPHER_MODE_CFB_ENCRYPT,
                     piece);
}

bool take_full_path(ProviderContext& context, const KeyObject& key, SessionKey& part, const Piece& piece) {
  part.pending.reset();  // a piece that fails a check must not let the next one through
  if (!check_key(key, part, piece.decrypting)) return false;
  if (piece.hash && !hash_data(*piece.hash, {})) return false;
  return (part.mode == KEY_MODE_COUNTER ? cipher_counter : cipher_cfb)(context, part, piece);
}

bool process_piece(ProviderContext& context, KeyObject& key, const Piece& piece) {
  auto* part = std::get_if<SessionKey>(&key.part);
  if (!part) return fail(NTE_BAD_ALGID);
  if (inside_window(*part->cipher) && part->pending && asks_for(piece, *part->pending)) {
    return cipher_continue(*part, *part->pending, piece);
  }
  return take_full_path(context, key, *part, piece);
}

}  // namespace

bool cipher_encrypt(ProviderContext& context, KeyObject& key, HashObject* hash, bool final, BYTE* data,
                    DWORD* length, DWORD buffer_length) {
  if (!length) return fail(NTE_BAD_DATA);
  if (!data) {
    *length = buffer_length;
    return true;
  }
  return require(*length <= buffer_length, NTE_BAD_LEN) &&
         process_piece(context, key, {{data, *length}, hash, false, final});
}

bool cipher_decrypt(ProviderContext& context, KeyObject& key, HashObject* hash, bool final, BYTE* data,
                    const DWORD* length) {
  if (!length) return fail(NTE_BAD_DATA);
  if (*length == 0) return true;
  return require(data != nullptr, NTE_BAD_DATA) &&
         process_piece(context, key, {{data, *length}, hash, true, final});
}
