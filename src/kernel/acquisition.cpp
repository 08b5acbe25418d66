#include "kernel/acquisition.h"

#include "core/word_masks.h"
#include "kernel/arguments.h"
#include "kernel/kernel.h"
#include "kernel/session_key.h"
#include "kernel/user_keys.h"
#include "support/text.h"

namespace {

constexpr char VERIFYING_USER_NAME[] = "$TempUserContext$";
constexpr char VERIFYING_MACHINE_NAME[] = "$TempMachineContext$";
// Deleting this container only starts the kernel and its carrier module.
constexpr std::string_view REBOOT_NAME = "$reboot$";

constexpr DWORD DEFAULT_KEY_PERMISSIONS =
    PERMISSION_AS_GIVEN | CRYPT_IMPORT_KEY | CRYPT_EXPORT_KEY | CRYPT_READ;

bool name_fits(const char* name) {
  return require(!name || strnlen(name, CONTAINER_NAME_SIZE + 1) <= CONTAINER_NAME_SIZE,
                 NTE_BAD_KEYSET_PARAM);
}

// What all contexts have in common. The default key comes last, when there is a generator to draw it from.
OwnedContext construct(CallerAccount& caller, DWORD flags, RandomFreshInput& fresh) {
  fresh_input_sample(fresh, 0);
  OwnedContext context = kernel_has_room(caller) ? context_create(caller, flags) : nullptr;
  if (!context) return nullptr;
  fresh_input_sample(fresh, 1);

  Wiped<RandomFreshInput> drawn;
  if (!root_seed_context(kernel_get().root, fresh, drawn) ||
      !random_seed(*context->generator, {.fresh = &drawn})) {
    return nullptr;
  }
  context->default_key = sesskey_create(*context, masked_create_random(*context->generator, GOST_KEY_SIZE),
                                        DEFAULT_KEY_PERMISSIONS);
  return context->default_key ? std::move(context) : nullptr;
}

OwnedContainerState open_container(const char* name, DWORD flags, RandomGenerator* generator,
                                   const VTableProvStruc* caller) {
  CarrierModule* module = kernel_carrier_module();
  return module ? car_container_open(*module, name, flags, generator, caller) : nullptr;
}

// The context takes the container's own name in place of the one that was asked for.
bool attach_container(ProviderContext& context, const char* name, const VTableProvStruc* caller) {
  context.container = open_container(name, context.flags, context.generator.get(), caller);
  if (!context.container) return false;
  context.name = {};
  DWORD length = CONTAINER_NAME_SIZE;
  car_state_get_name(context.container.get(), {mutable_bytes_of(context.name).data(), &length});
  return true;
}

bool seed_with_key(ProviderContext& context, OwnedSecret key, const RandomFreshInput& fresh) {
  return random_seed(*context.generator, {.key = std::move(key),
                                          .key_sbox = &param_sbox(context_cipher_set(context)),
                                          .fresh = &fresh,
                                          .test_statistics = context.container != nullptr});
}

bool seed_with_new_key(ProviderContext& context, const RandomFreshInput& fresh) {
  OwnedSecret key = masked_create_random(*context.generator, GOST_KEY_SIZE);
  return key && seed_with_key(context, std::move(key), fresh);
}

// With the container's private key if it has one, so that the generator depends on a secret of the user's.
bool seed_with_user_key(ProviderContext& context, const RandomFreshInput& fresh) {
  const KeyObject* pair = (context.exchange_pair ? context.exchange_pair : context.signature_pair).get();
  if (!pair) return seed_with_key(context, nullptr, fresh);
  OwnedSecret key = masked_clone(context.generator.get(), *std::get<KeyPair>(pair->part).private_value);
  return key && seed_with_key(context, std::move(key), fresh);
}

bool add_root_bytes(RandomFreshInput& fresh, size_t sample_place) {
  Wiped<RandomFreshInput> drawn;
  if (!root_draw(kernel_get().root, drawn)) return false;
  fresh_input_sample(fresh, sample_place);
  bignum_words_add(fresh, drawn, fresh);
  return true;
}

bool set_up_verifying(ProviderContext& context, RandomFreshInput& fresh) {
  if (context.flags & CRYPT_MACHINE_KEYSET) return text_copy(context.name, VERIFYING_MACHINE_NAME);
  text_copy(context.name, VERIFYING_USER_NAME);
  fresh_input_sample(fresh, 2);
  const size_t half = fresh.size() / 2;
  copy_bytes(MutableBytes(fresh).last(half), Bytes(fresh).first(half));
  return seed_with_new_key(context, fresh);
}

bool set_up_new_container(ProviderContext& context, const char* name, const VTableProvStruc* caller,
                          RandomFreshInput& fresh) {
  DWORD length = CONTAINER_NAME_SIZE;
  if (name) {
    text_copy(context.name, name);
  } else if (!GetUserNameA(context.name.data(), &length)) {
    context.name = {};
  }
  return attach_container(context, context.name.data(), caller) && add_root_bytes(fresh, 2) &&
         seed_with_new_key(context, fresh);
}

bool set_up_opened_container(ProviderContext& context, const char* name, const VTableProvStruc* caller,
                             RandomFreshInput& fresh) {
  if (name) text_copy(context.name, name);
  if (!attach_container(context, name, caller)) {
    return fail(last_error_is(ERROR_CANCELLED) ? NTE_BAD_KEYSET : GetLastError());
  }
  fresh_input_sample(fresh, 1);
  if (!user_keys_load(context)) return false;
  fresh_input_sample(fresh, 2);
  return add_root_bytes(fresh, 3) && seed_with_user_key(context, fresh);
}

// Makes a context for the caller that the host names, with `bool set_up(context, fresh)`, and charges the
// caller all that it takes. A context that fails is released while it is charged, so the caller gets back
// what it had.
template <class SetUp>
OwnedContext construct_for_caller(DWORD flags, SetUp set_up) {
  const OwnedAccount account(callers_join());
  if (!account) return nullptr;
  const CallerCharge charge(*account);
  Wiped<RandomFreshInput> fresh;
  OwnedContext context = construct(*account, flags, fresh);
  return context && set_up(*context, fresh) ? std::move(context) : nullptr;
}

}  // namespace

OwnedContext create_context_open(const char* name, DWORD flags, const VTableProvStruc* caller) {
  if (!kernel_start() || !name_fits(name)) return nullptr;
  return construct_for_caller(flags, [&](ProviderContext& context, RandomFreshInput& fresh) {
    return set_up_opened_container(context, name, caller, fresh);
  });
}

OwnedContext create_context_new(const char* name, DWORD flags, const VTableProvStruc* caller) {
  if (!name_fits(name) || !kernel_start()) return nullptr;
  return construct_for_caller(flags, [&](ProviderContext& context, RandomFreshInput& fresh) {
    return flags & CRYPT_VERIFYCONTEXT ? set_up_verifying(context, fresh)
                                       : set_up_new_container(context, name, caller, fresh);
  });
}

bool create_keyset_delete(const char* name, DWORD flags, const VTableProvStruc* caller) {
  if (!kernel_start() || !name_fits(name)) return false;
  if (name && name == REBOOT_NAME) return kernel_carrier_module() != nullptr;
  return open_container(name, flags, nullptr, caller) != nullptr;
}
