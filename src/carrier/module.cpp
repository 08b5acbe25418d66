// The carrier module, and the life of the container states on its list.
#include "carrier/integrity_key.h"
#include "carrier/state.h"
#include "paramset/registry.h"
#include "support/kcsupport.h"

namespace {

void unload_libraries(bool free_libraries) {
  const LastErrorKeeper keep;
  extlib_kcmedia_unload(free_libraries);
  if (free_libraries) extlib_kcsupport_unload();
}

bool load_libraries() {
  if (extlib_kcmedia_load() != KC_OK) return false;
  if (extlib_kcsupport_load() == KC_OK) return true;
  extlib_kcmedia_unload(true);
  return false;
}

HeapText default_oid(ParamSetKind kind) {
  const ParamSetRef set = param_lookup(kind, nullptr);
  if (!set) return fail(NTE_BAD_KEY_STATE);
  return cspmem_text(set->oid);
}

}  // namespace

CarrierModule* car_module_create() {
  HeapRecord<CarrierModule> module = cspmem_new<CarrierModule>();
  if (module) module->integrity_key = car_integrity_key_load();
  if (!module || !module->integrity_key) return nullptr;
  if (!load_libraries()) return fail(NTE_BAD_PROVIDER);
  if (kcmedia_register_all(&module->readers) != KC_OK) {
    unload_libraries(true);
    return fail(NTE_NO_MEMORY);
  }
  rwlock_init(module->lock);
  return module.release();
}

void car_module_destroy(CarrierModule* module, bool free_libraries) {
  if (!module) return;
  const HeapRecord<CarrierModule> owner(module);
  while (module->newest) car_state_destroy(module->newest);
  rwlock_delete(module->lock);
  supsys_unregister_all(module->readers, free_libraries);
  unload_libraries(free_libraries);
}

bool car_keys_init(ContainerKeys& keys) {
  keys = {.first = {.flags = SLOT_EXPORTABLE, .key_set = default_oid(PARAM_KIND_SIGNATURE)},
          .second = {.flags = SLOT_EXPORTABLE | SLOT_EXCHANGE},
          .hash_set = default_oid(PARAM_KIND_HASH),
          .cipher_set = default_oid(PARAM_KIND_CIPHER)};
  return keys.first.key_set && keys.hash_set && keys.cipher_set;
}

OwnedContainerState car_state_create(CarrierModule& module) {
  HeapRecord<ContainerState> state = cspmem_new<ContainerState>();
  if (!state || !car_keys_init(state->keys)) return nullptr;

  const LockGuard lock(module.lock);
  state->module = &module;
  state->next = module.newest;
  if (state->next) state->next->previous = state.get();
  module.newest = state.get();
  return OwnedContainerState(state.release());
}

void car_state_destroy(ContainerState* state) {
  if (!state) return;
  const HeapRecord<ContainerState> owner(state);
  if (state->reader) supsys_context_free(state->reader);

  const LockGuard lock(state->module->lock);
  (state->previous ? state->previous->next : state->module->newest) = state->next;
  if (state->next) state->next->previous = state->previous;
}

HeapText car_text_buffer(size_t length) {
  if (length >= CSPMEM_MAX_BLOCK) return nullptr;
  return HeapText(static_cast<char*>(cspmem_alloc(length + 1, HEAP_GENERAL)));
}
