#include "kernel/context.h"

#include "kernel/handle_table.h"
#include "kernel/kernel.h"

namespace {

void count_contexts(int change) {
  ProviderKernel& kernel = kernel_get();
  const LockGuard guard(kernel.context_list_lock);
  kernel.context_count += change;
}

bool look_up_defaults(ContextSets& sets) {
  sets = {param_lookup(PARAM_KIND_HASH, nullptr), param_lookup(PARAM_KIND_CIPHER, nullptr),
          param_lookup(PARAM_KIND_SIGNATURE, nullptr), param_lookup(PARAM_KIND_EXCHANGE, nullptr)};
  if (!sets.hash || !sets.cipher || !sets.signature || !sets.exchange) return fail(NTE_BAD_KEYSET);
  return true;
}

const ParamSet& set_in_force(const ProviderContext& context, ParamSetRef ContextSets::*set) {
  const ParamSetRef& of_container = context.container_sets.*set;
  return of_container ? *of_container : *(context.default_sets.*set);
}

void end_handles(ProviderContext& context) {
  const LockGuard guard(context.lock);
  kernel_handle_unregister(context);
  while (context.objects) kernel_destroy_object(context, *context.objects);
}

}  // namespace

OwnedContext context_create(CallerAccount& account, DWORD flags) {
  OwnedContext context(cspmem_new<ProviderContext>().release());
  if (!context) return nullptr;
  rwlock_init(context->lock);
  context->references = 1;
  context->flags = flags;
  callers_hold(account);
  context->account = &account;
  ++account.handles;
  count_contexts(+1);

  ProviderKernel& kernel = kernel_get();
  const RandomOwner owner{.name = bytes_of(context->name).first(CONTAINER_NAME_SIZE),
                          .hash_start_vector = kernel.hash_start_vector.get(),
                          .root = &kernel.root.random};
  context->generator = random_create(&owner, *kernel.default_sbox);
  return context->generator && look_up_defaults(context->default_sets) ? std::move(context) : nullptr;
}

void create_context_release(ProviderContext* context) {
  end_handles(*context);
  context_dereference(context);
}

ProviderContext* context_reference(HCRYPTPROV handle) {
  const LockGuard guard(kernel_global_lock);
  ObjectHeader* found = kernel_handle_lookup(handle, nullptr);
  if (!found || found->object_class != ObjectClass::PROVIDER_CONTEXT) return nullptr;
  auto* context = static_cast<ProviderContext*>(found);
  ++context->references;
  return context;
}

// The last reference may be an operation's on another thread, so the caller is credited here.
void context_dereference(ProviderContext* context) {
  if (--context->references > 0) return;
  const OwnedAccount account(context->account);
  const CallerCharge charge(*account);
  --account->handles;
  rwlock_delete(context->lock);
  const HeapRecord<ProviderContext> record(context);
  count_contexts(-1);
}

const ParamSet& context_hash_set(const ProviderContext& context) {
  return set_in_force(context, &ContextSets::hash);
}

const ParamSet& context_cipher_set(const ProviderContext& context) {
  return set_in_force(context, &ContextSets::cipher);
}

const ParamSet& context_exchange_set(const ProviderContext& context) {
  return set_in_force(context, &ContextSets::exchange);
}

bool context_reseed(ProviderContext& context, bool test_statistics) {
  Wiped<RandomFreshInput> drawn;
  return root_draw(kernel_get().root, drawn) &&
         random_seed(*context.generator, {.fresh = &drawn, .test_statistics = test_statistics});
}
