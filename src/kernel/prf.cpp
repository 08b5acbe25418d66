#include "kernel/prf.h"

#include <algorithm>

#include "kernel/hash_object.h"

namespace {

using Pieces = std::span<const Bytes>;

void prf_feed(HashContext& hash, const ParamSet& set, Pieces pieces) {
  for (const Bytes piece : pieces) hctx_update(piece, hash, param_sbox(set));
}

// The hash of the padded secret, then `first`, then the rest. `digest` may be `first`.
bool keyed_hash(const ParamSet& set, const MaskedSecret& secret, uint8_t pad, Bytes first, Pieces rest,
                HashValue& digest) {
  const OwnedHashContext hash = hctx_create(&param_start_vector(set));
  if (!hash) return fail(NTE_FAIL);
  Wiped<HashValue> block;
  masked_reveal(secret, block);
  prf_apply_pad(block, pad);
  prf_feed(*hash, set, std::array{Bytes(block), first});
  prf_feed(*hash, set, rest);
  hctx_final(digest, *hash, param_sbox(set));
  return true;
}

bool prf_hmac(const ParamSet& set, const MaskedSecret& secret, Bytes first, Pieces rest, HashValue& mac) {
  return keyed_hash(set, secret, HMAC_INNER_PAD, first, rest, mac) &&
         keyed_hash(set, secret, HMAC_OUTER_PAD, mac, {}, mac);
}

}  // namespace

void prf_apply_pad(MutableBytes key, uint8_t pad) {
  for (uint8_t& byte : key) byte ^= pad;
}

bool prf_compute(const ParamSet& hash_set, const MaskedSecret& secret, Pieces pieces, MutableBytes output) {
  if (secret.size() != GOST_HASH_SIZE) return fail(NTE_BAD_KEY_STATE);
  Wiped<HashValue> chain;  // A(i)
  Wiped<HashValue> block;
  if (!prf_hmac(hash_set, secret, {}, pieces, chain)) return false;
  while (!output.empty()) {
    if (!prf_hmac(hash_set, secret, chain, pieces, block)) return false;
    const size_t taken = std::min(output.size(), block.size());
    copy_bytes(output, Bytes(block).first(taken));
    output = output.subspan(taken);
    if (!output.empty() && !prf_hmac(hash_set, secret, chain, {}, chain)) return false;
  }
  return true;
}

OwnedSecret prf_secret_from_master(ProviderContext& context, const MasterKey& master) {
  const MaskedSecret& secret = *master.secret;
  if (secret.size() == GOST_HASH_SIZE) return masked_clone(context.generator.get(), secret);
  const SecretBlock clear(secret.size());
  if (!clear) return nullptr;
  masked_reveal(secret, clear.bytes());
  Wiped<HashValue> digest;
  hash_digest(context_hash_set(context), clear.bytes(), digest);
  return masked_create(context.generator.get(), digest);
}
