#include "core/key_meshing.h"

#include "core/cipher_mac.h"
#include "core/cipher_modes.h"
#include "core/cipher_rounds.h"

namespace {

using KeyShare = std::array<uint32_t, CIPHER_KEY_WORDS>;

void run_mode(MutableBytes data, CipherContext& context, const SecureBuffer& sbox, CipherMode mode) {
  switch (mode) {
    case CIPHER_MODE_GAMMA: return cctx_gamma(data, context, sbox);
    case CIPHER_MODE_CFB_ENCRYPT: return cctx_cfb_encrypt(data, context, sbox);
    case CIPHER_MODE_CFB_DECRYPT: return cctx_cfb_decrypt(data, context, sbox);
    case CIPHER_MODE_MAC: return cctx_mac_update(data, context, sbox);
  }
}

// The sum of the key words that the selector's bits pick, from the sums of their shares.
uint32_t sum_key_words(const MaskedKey& key, unsigned selector) {
  uint32_t values = 0;
  uint32_t masks = 0;
  for (size_t i = 0; i < CIPHER_KEY_WORDS; ++i) {
    if ((selector >> i & 1) == 0) continue;
    values += key.value[i];
    masks += key.mask[i];
  }
  return opaque(values) - opaque(masks);
}

// The value share of the key encrypted under itself in CFB mode, with the same mask.
void diversify_once(KeyShare& next, const MaskedKey key, const ExpandedSbox& table, unsigned selector) {
  const auto key_word = [&](size_t i) { return opaque(key.value[i]) - key.mask[i]; };
  Halves feedback = {sum_key_words(key, selector), sum_key_words(key, ~selector)};
  for (size_t i = 0; i < CIPHER_KEY_WORDS; i += 2) {
    const Halves keystream = run_rounds<ENCRYPTION>(feedback, key, table);
    feedback = keystream ^ Halves { key_word(i), key_word(i + 1) };
    next[i] = opaque(feedback.n1 + key.mask[i]);
    next[i + 1] = opaque(feedback.n2 + key.mask[i + 1]);
  }
}

}  // namespace

bool cctx_mesh_key(CipherContext& context, const SecureBuffer& sbox, CipherMode mode) {
  MaskedSecret& key = *context.key_in_use;
  Wiped<KeyShare> next;
  copy_bytes(next.bytes(), bytes_of(KEY_MESHING_CONSTANT));
  cctx_ecb_decrypt_masked(next.bytes(), key.mask_bytes(), context, sbox);
  copy_bytes(key.value->bytes(), next.bytes());

  switch (mode) {
    case CIPHER_MODE_GAMMA: return cctx_ecb_encrypt(context.counter, context, sbox);
    case CIPHER_MODE_CFB_ENCRYPT:
    case CIPHER_MODE_CFB_DECRYPT: return cctx_ecb_encrypt(context.feedback, context, sbox);
    case CIPHER_MODE_MAC: return true;
  }
  return false;
}

bool cctx_process(MutableBytes data, CipherContext& context, const SecureBuffer& sbox, CipherMode mode) {
  size_t room = KEY_MESHING_INTERVAL - context.byte_count % KEY_MESHING_INTERVAL;
  for (; data.size() >= room; room = KEY_MESHING_INTERVAL) {
    run_mode(data.first(room), context, sbox, mode);
    if (!cctx_mesh_key(context, sbox, mode)) return false;
    data = data.subspan(room);
  }
  run_mode(data, context, sbox, mode);
  return true;
}

void cctx_process_mac(Bytes data, CipherContext& context, const SecureBuffer& sbox) {
  // This mode only reads.
  cctx_process({const_cast<uint8_t*>(data.data()), data.size()}, context, sbox, CIPHER_MODE_MAC);
}

void cctx_diversify_kek(CipherContext& context, const SecureBuffer& sbox, const CipherBlock& ukm) {
  without_residue<CIPHER_STACK_DEPTH>([&] {
    for (const uint8_t selector : ukm) {
      KeyShare next;
      diversify_once(next, MaskedKey(context), sbox_table(sbox), selector);
      copy_bytes(context.key_in_use->value->bytes(), bytes_of(next));
    }
  });
}
