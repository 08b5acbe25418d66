#include "kernel/master_key.h"

#include "kernel/arguments.h"
#include "kernel/prf.h"

namespace {

OwnedSecret derive(ProviderContext& context, const MaskedSecret& secret, std::string_view label,
                   const std::optional<TlsRandom>& first, const std::optional<TlsRandom>& second,
                   size_t size) {
  if (!first || !second) return fail(NTE_BAD_TYPE);
  const std::array<Bytes, 3> pieces = {text_bytes(label), *first, *second};
  const SecretBlock clear(size);
  if (!clear || !prf_compute(context_hash_set(context), secret, pieces, clear.bytes())) return nullptr;
  return masked_create(context.generator.get(), clear.bytes());
}

// A second time it fails, because the function takes no secret as long as a master secret.
bool derive_master_secret(ProviderContext& context, MasterKey& key) {
  OwnedSecret master =
      derive(context, *key.secret, "master secret", key.client_random, key.server_random, MASTER_SECRET_SIZE);
  if (!master) return false;
  key.secret = std::move(master);
  return true;
}

bool set_random(std::optional<TlsRandom>& place, const BYTE* data) {
  TlsRandom random;
  if (!argument_read(data, random)) return false;
  place = random;
  return true;
}

}  // namespace

OwnedKey masterkey_create(OwnedSecret premaster_secret, DWORD permissions) {
  if (!premaster_secret) return nullptr;
  return kernel_new_key(CALG_TLS1_MASTER, permissions, MasterKey{.secret = std::move(premaster_secret)});
}

OwnedKey masterkey_duplicate(ProviderContext& context, const KeyObject& key) {
  const auto& source = std::get<MasterKey>(key.part);
  MasterKey copy{masked_clone(context.generator.get(), *source.secret), source.client_random,
                 source.server_random};
  return copy.secret ? kernel_new_key(key.algorithm, key.permissions, std::move(copy)) : nullptr;
}

bool masterkey_set_param(ProviderContext& context, MasterKey& key, DWORD parameter, const BYTE* data) {
  switch (parameter) {
    case KP_CLIENT_RANDOM: return set_random(key.client_random, data);
    case KP_SERVER_RANDOM: return set_random(key.server_random, data);
    case KP_PREHASH: return derive_master_secret(context, key);
    default: return fail(NTE_BAD_TYPE);
  }
}

OwnedSecret masterkey_expand(ProviderContext& context, const MasterKey& key, size_t size) {
  const OwnedSecret secret = prf_secret_from_master(context, key);
  if (!secret) return nullptr;
  return derive(context, *secret, "key expansion", key.server_random, key.client_random, size);
}
