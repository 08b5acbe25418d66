#include "core/cipher_mac.h"

#include "core/cipher_rounds.h"

namespace {

// Off the fast path: one step for a register that already holds its block.
void step_register(CipherBlock& mac_register, const CipherContext& context, const SecureBuffer& sbox) {
  const Halves block = load_block(mac_register.data());
  store_block(mac_register.data(), run_rounds<MAC_STEP>(block, MaskedKey(context), sbox_table(sbox)));
}

void add_to_register(CipherBlock& mac_register, size_t offset, Bytes part) {
  for (size_t i = 0; i < part.size(); ++i) mac_register[offset + i] ^= part[i];
}

// Takes whole blocks.
Halves absorb_masked(Halves state, Bytes value, Bytes mask, const CipherContext& context,
                     const SecureBuffer& sbox) {
  return without_residue<CIPHER_STACK_DEPTH>([&] {
    const MaskedKey key(context);
    for (size_t at = 0; at < value.size(); at += GOST_BLOCK_SIZE) {
      state = run_rounds<MAC_STEP>(state ^ load_unmasked_block(value, mask, at), key, sbox_table(sbox));
    }
    return state;
  });
}

}  // namespace

void cctx_mac_update(Bytes data, CipherContext& context, const SecureBuffer& sbox) {
  if (!data.empty()) context.mac_fed = true;
  const auto piece = take_piece(data, context);
  add_to_register(context.feedback, piece.head_offset, piece.head);
  if (piece.head_offset + piece.head.size() == GOST_BLOCK_SIZE) {
    step_register(context.feedback, context, sbox);
  }

  const MaskedKey key(context);
  const ExpandedSbox& table = sbox_table(sbox);
  Halves state = load_block(context.feedback.data());
  for (size_t at = 0; at < piece.blocks.size(); at += GOST_BLOCK_SIZE) {
    state = run_rounds<MAC_STEP>(state ^ load_block(&piece.blocks[at]), key, table);
  }
  store_block(context.feedback.data(), state);

  add_to_register(context.feedback, 0, piece.tail);
}

void cctx_mac_final(CipherMac& mac, const CipherContext& context, const SecureBuffer& sbox) {
  if (!context.mac_fed) return;
  const bool short_message = context.byte_count > 0 && context.byte_count <= GOST_BLOCK_SIZE;
  CipherBlock last = context.feedback;
  if (context.byte_count % GOST_BLOCK_SIZE != 0) step_register(last, context, sbox);
  if (short_message) step_register(last, context, sbox);
  copy_bytes(mac, Bytes(last).first(mac.size()));
}

bool cctx_mac_masked(CipherMac& mac, Bytes value, Bytes mask, const CipherContext& context,
                     const SecureBuffer& sbox, KeyCheck check) {
  if (!cctx_passes(check, context, sbox)) return false;
  const size_t whole = value.size() - value.size() % GOST_BLOCK_SIZE;
  Halves state = absorb_masked(load_block(context.feedback.data()), value.first(whole), mask, context, sbox);

  if (whole < value.size()) {
    Wiped<CipherBlock> last_value;
    Wiped<CipherBlock> last_mask;
    copy_bytes(last_value, value.subspan(whole));
    if (!mask.empty()) copy_bytes(last_mask, mask.subspan(whole));
    state = absorb_masked(state, last_value, last_mask, context, sbox);
  }
  store_le32(mac.data(), state.n1);
  return true;
}
