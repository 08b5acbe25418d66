#include "kernel/cipher_engine.h"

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
bool check_self_tests(CipherMode mode, MutableBytes data) {
  const bool counter = mode == CIPHER_MODE_GAMMA;
  if (mode == CIPHER_MODE_CFB_DECRYPT) return true;
  if (tester_passed(counter ? SELFTEST_ECB_ENC | SELFTEST_GAMMA : SELFTEST_CFB_ENC)) return true;
  wipe(data);
  return fail(NTE_FAIL, counter ? DETAIL_CNT_UNTESTED : DETAIL_CFB_UNTESTED);
}

void start_message(SessionKey& key) {
  CipherContext& cipher = *key.cipher;
  if (key.mode == KEY_MODE_COUNTER) {
    cipher.counter = cipher.iv;
    cctx_ecb_encrypt(cipher.counter, cipher, param_sbox(*key.cipher_set));
  } else {
    cipher.feedback = cipher.iv;
  }
  key.started = true;
}

bool take_full_path(ProviderContext& context, const KeyObject& key, SessionKey& part, const Piece& piece) {
  const CipherMode cfb = piece.decrypting ? CIPHER_MODE_CFB_DECRYPT : CIPHER_MODE_CFB_ENCRYPT;
  const PendingWork work{.mode = part.mode == KEY_MODE_COUNTER ? CIPHER_MODE_GAMMA : cfb,
                         .decrypting = piece.decrypting,
                         .key_meshing = part.key_meshing != 0,
                         .hash_handle = piece.hash_handle()};
  part.pending.reset();  // a piece that fails a check must not let the next one through
  if (!check_key(key, part, piece.decrypting)) return false;
  if (piece.hash && !hash_data(*piece.hash, {})) return false;
  if (!check_self_tests(work.mode, piece.data)) return false;
  if (!piece.decrypting && !masked_remask(*context.generator, *part.cipher->key_in_use)) return false;

  if (!part.started) start_message(part);
  part.pending = work;
  return cipher_continue(part, work, piece) && (!piece.final || sesskey_reset(context, part));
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
