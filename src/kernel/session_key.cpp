#include "kernel/session_key.h"

#include <climits>

#include "kernel/arguments.h"

namespace {

bool switch_algorithm(KeyObject& key, const BYTE* data) {
  const auto wraps = [](ALG_ID id) { return id == ALGID_WRAP_DIVERSIFIED || id == ALGID_WRAP_PLAIN; };
  ALG_ID wanted = 0;
  if (!argument_read(data, wanted)) return false;
  const bool allowed = wraps(key.algorithm) ? wanted == ALGID_GOST_CIPHER : wraps(wanted);
  if (!allowed) return fail(NTE_BAD_TYPE);
  key.algorithm = wanted;
  return true;
}

}  // namespace

OwnedKey sesskey_create(ProviderContext& context, OwnedSecret secret, DWORD permissions,
                        const ParamSet* cipher_set) {
  const ParamSet& set = cipher_set ? *cipher_set : context_cipher_set(context);
  SessionKey key{.mode = set.descriptor->mode,
                 .key_meshing = set.descriptor->key_meshing,
                 .padding = PKCS5_PADDING,
                 .mode_bits = GOST_BLOCK_SIZE * CHAR_BIT,
                 .cipher_set = param_acquire(set),
                 .cipher = cctx_create(context.generator.get(), std::move(secret))};
  if (!key.cipher_set || !key.cipher) return nullptr;
  return kernel_new_key(ALGID_GOST_CIPHER, permissions, std::move(key));
}

bool sesskey_copy(ProviderContext& context, const SessionKey& source, SessionKey& copy) {
  copy = {.mode = source.mode,
          .key_meshing = source.key_meshing,
          .padding = source.padding,
          .mode_bits = source.mode_bits,
          .export_barred = source.export_barred,
          .cipher_set = param_acquire(*source.cipher_set),
          .cipher = cctx_duplicate(context.generator.get(), *source.cipher)};
  return copy.cipher_set && copy.cipher && cctx_reset(nullptr, *copy.cipher);  // undoes any key meshing
}

OwnedKey sesskey_duplicate(ProviderContext& context, const KeyObject& key) {
  SessionKey copy{};
  if (!sesskey_copy(context, std::get<SessionKey>(key.part), copy)) return nullptr;
  return kernel_new_key(key.algorithm, key.permissions, std::move(copy));
}

// Without a new IV the key goes on with the old message: starting again would repeat its keystream.
bool sesskey_reset(ProviderContext& context, SessionKey& key) {
  key.pending.reset();
  if (!cctx_reset(context.generator.get(), *key.cipher)) return false;
  key.started = false;
  return true;
}

bool sesskey_get_param(const SessionKey& key, DWORD parameter, SizeQuery value) {
  switch (parameter) {
    case KP_IV: return size_query_bytes(value, key.cipher->iv);
    case KP_PADDING: return size_query_word(value, key.padding);
    case KP_MODE: return size_query_word(value, key.mode);
    case KP_MODE_BITS: return size_query_word(value, key.mode_bits);
    case KP_KEY_MESHING: return size_query_word(value, key.key_meshing);
    case KP_PARAM_SET:
    case KP_CIPHER_PARAM_SET: return size_query_text(value, key.cipher_set->oid);
    default: return fail(NTE_BAD_TYPE);
  }
}

bool sesskey_set_param(KeyObject& key, DWORD parameter, const BYTE* data) {
  auto& part = std::get<SessionKey>(key.part);
  switch (parameter) {
    case KP_IV: return argument_read(data, part.cipher->iv);
    case KP_PADDING: return argument_read(data, part.padding);
    case KP_MODE: return argument_read(data, part.mode);
    case KP_ALGID: return switch_algorithm(key, data);
    case KP_KEY_MESHING: return argument_read(data, part.key_meshing);
    case KP_PARAM_SET:
    case KP_CIPHER_PARAM_SET: return replace_set(part.cipher_set, argument_set(data, PARAM_KIND_CIPHER));
    default: return fail(NTE_BAD_TYPE);
  }
}
