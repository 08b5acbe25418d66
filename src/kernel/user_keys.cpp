#include "kernel/user_keys.h"

#include "kernel/arguments.h"
#include "kernel/kernel.h"
#include "kernel/key_pair.h"
#include "kernel/session_key.h"

namespace {

// What a new pair takes from the outside random source: all that one reseeding mixes in.
constexpr size_t SOURCE_BYTES_FOR_A_PAIR = 20;

using ContainerQuery = bool (*)(const ContainerState* state, SizeQuery text);

// What differs between the two pairs.
struct PairKind {
  ALG_ID algorithm;
  OwnedKey ProviderContext::*slot;
  ParamSetRef ContextSets::*key_set;
  ParamSetKind short_set_kind;  // for a request of SHORT_KEY_BITS
  ContainerQuery get_set_oid;
  decltype(car_state_get_signature_key)* get_key;
  decltype(car_state_set_signature_key)* set_key;
};

constexpr PairKind SIGNATURE_PAIR = {.algorithm = ALGID_GOST_SIGNATURE,
                                     .slot = &ProviderContext::signature_pair,
                                     .key_set = &ContextSets::signature,
                                     .short_set_kind = PARAM_KIND_TEST_SIGNATURE,
                                     .get_set_oid = car_state_get_signature_param_oid,
                                     .get_key = car_state_get_signature_key,
                                     .set_key = car_state_set_signature_key};
constexpr PairKind EXCHANGE_PAIR = {.algorithm = ALGID_GOST_EXCHANGE,
                                    .slot = &ProviderContext::exchange_pair,
                                    .key_set = &ContextSets::exchange,
                                    .short_set_kind = PARAM_KIND_TEST_EXCHANGE,
                                    .get_set_oid = car_state_get_exchange_param_oid,
                                    .get_key = car_state_get_exchange_key,
                                    .set_key = car_state_set_exchange_key};

// The text that a query of the container answers, in a block of its own; empty if it has none.
GeneralBlock container_text(const ContainerState* container, ContainerQuery query) {
  DWORD length = 0;
  if (!query(container, {nullptr, &length})) return {};
  GeneralBlock answer(length);
  return answer && query(container, {answer.data(), &length}) ? std::move(answer) : GeneralBlock();
}

OwnedKey create_stored_session_key(ProviderContext& context, const KeyObject& exchange_pair) {
  const MaskedSecret& x = *std::get<KeyPair>(exchange_pair.part).private_value;
  OwnedKey key = sesskey_create(context, masked_clone(context.generator.get(), x), SESSION_KEY_PERMISSIONS);
  if (key) std::get<SessionKey>(key->part).export_barred = !(exchange_pair.permissions & CRYPT_EXPORT);
  return key;
}

// The container's cipher set is in place already.
bool create_set_key_pair(ProviderContext& context, const PairKind& kind, OwnedKey pair) {
  OwnedKey& slot = context.*kind.slot;
  slot = std::move(pair);
  context.container_sets.*kind.key_set = param_acquire(*std::get<KeyPair>(slot->part).key_set);
  if (kind.algorithm != ALGID_GOST_EXCHANGE) return true;
  context.stored_session_key = create_stored_session_key(context, *slot);
  return context.stored_session_key != nullptr;
}

// A pair that the container does not hold is no failure.
bool load_pair(ProviderContext& context, const PairKind& kind) {
  const ContainerState* container = context.container.get();
  OwnedSecret x = masked_create_holder(context.generator.get(), GOST_KEY_SIZE);
  if (!x) return false;
  if (!kind.get_key(container, *x)) return require(last_error_is(NTE_NO_KEY), NTE_BAD_KEYSET);

  const ParamSetRef key_set = argument_key_set(container_text(container, kind.get_set_oid).data());
  bool exportable = false;
  if (!key_set ||
      !car_state_get_key_exportable(container, kind.algorithm == ALGID_GOST_SIGNATURE, exportable)) {
    return fail(NTE_BAD_KEYSET);
  }
  OwnedKey pair = keypair_create(kind.algorithm, KEY_PAIR_PERMISSIONS, exportable ? CRYPT_EXPORTABLE : 0,
                                 *key_set, *context.container_sets.hash);
  return pair && require(keypair_set_private(*pair, std::move(x)), NTE_BAD_KEYSET) &&
         create_set_key_pair(context, kind, std::move(pair));
}

OwnedKey generate_pair(ProviderContext& context, const PairKind& kind, DWORD flags) {
  if (!kernel_reseed_root(kernel_get().root, SOURCE_BYTES_FOR_A_PAIR) || !context_reseed(context, true)) {
    return nullptr;
  }
  const ParamSetRef key_set = HIWORD(flags) == SHORT_KEY_BITS
                                  ? param_lookup(kind.short_set_kind, nullptr)
                                  : param_acquire(*(context.default_sets.*kind.key_set));
  if (!key_set) return fail(NTE_BAD_KEYSET);
  OwnedKey pair =
      keypair_create(kind.algorithm, KEY_PAIR_PERMISSIONS, flags, *key_set, *context.default_sets.hash);
  return pair && keypair_draw_private(context, *pair) ? std::move(pair) : nullptr;
}

bool store_pair(ProviderContext& context, const PairKind& kind, const KeyPair& pair, DWORD flags) {
  const ParamSet& cipher_set = *context.default_sets.cipher;
  const ContainerKeySets sets{.key = pair.key_set->oid, .hash = pair.hash_set->oid, .cipher = cipher_set.oid};
  if (!kind.set_key(context.container.get(), *pair.private_value, flags, sets)) return fail(NTE_BAD_KEYSET);
  context.container_sets.hash = param_acquire(*pair.hash_set);
  context.container_sets.cipher = param_acquire(cipher_set);
  return true;
}

}  // namespace

bool user_keys_load(ProviderContext& context) {
  const auto named = [&](ContainerQuery query, ParamSetKind kind) {
    return argument_set(container_text(context.container.get(), query).data(), kind);
  };
  ContextSets& sets = context.container_sets;
  sets.hash = named(car_state_get_hash_param_oid, PARAM_KIND_HASH);
  sets.cipher = named(car_state_get_cipher_param_oid, PARAM_KIND_CIPHER);
  return require(sets.hash && sets.cipher, NTE_BAD_KEYSET) && load_pair(context, EXCHANGE_PAIR) &&
         load_pair(context, SIGNATURE_PAIR);
}

OwnedKey user_key_generate(ProviderContext& context, ALG_ID algorithm, DWORD flags) {
  if (!context.container) return fail(NTE_PERM);
  if (flags & CRYPT_PREGEN) return fail(NTE_BAD_FLAGS);  // there would be no value to store
  const PairKind& kind = algorithm == ALGID_GOST_SIGNATURE ? SIGNATURE_PAIR : EXCHANGE_PAIR;

  OwnedKey pair = generate_pair(context, kind, flags);
  OwnedKey copy = pair ? keypair_duplicate(context, *pair) : nullptr;
  const bool installed = copy && store_pair(context, kind, std::get<KeyPair>(pair->part), flags) &&
                         create_set_key_pair(context, kind, std::move(pair));
  return installed ? std::move(copy) : nullptr;
}

OwnedKey create_get_user_key(ProviderContext& context, DWORD key_spec) {
  const auto copy_of = [&](const OwnedKey& slot, auto duplicate) -> OwnedKey {
    if (!slot) return fail(NTE_NO_KEY);
    return duplicate(context, *slot);
  };
  switch (key_spec) {
    case AT_KEYEXCHANGE:
    case ALGID_GOST_EXCHANGE:
    case ALGID_EPHEMERAL_EXCHANGE: return copy_of(context.exchange_pair, keypair_duplicate);
    case AT_SIGNATURE:
    case ALGID_GOST_SIGNATURE: return copy_of(context.signature_pair, keypair_duplicate);
    case AT_STORED_SESSION_KEY: return copy_of(context.stored_session_key, sesskey_duplicate);
    default: return fail(NTE_BAD_TYPE);
  }
}
