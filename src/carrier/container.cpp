// What the kernel asks of an open container, and the keys and certificates that it puts into one.
#include "carrier/container.h"

#include <algorithm>
#include <cstring>

#include "carrier/key_checks.h"
#include "carrier/notice.h"

namespace {

constexpr bool SIGNATURE = true;
constexpr bool EXCHANGE = false;
constexpr DWORD CALLER_SLOT_FLAGS = SLOT_EXPORTABLE | SLOT_USER_PROTECTED;

template <class Keys>
auto* slot_of_kind(Keys& keys, bool signature) {
  auto* slot = keys.first.is_signature() == signature ? &keys.first : &keys.second;
  return slot->key ? slot : nullptr;
}

const KeySlot* find_key(const ContainerState* state, bool signature) {
  if (!state) return fail(NTE_BAD_KEY_STATE);
  const KeySlot* slot = slot_of_kind(state->keys, signature);
  if (!slot) return fail(NTE_NO_KEY);
  return slot;
}

// A length of zero asks for the size, as no buffer does.
SizeQuery plain_query(SizeQuery query) {
  if (query.length && *query.length == 0) query.data = nullptr;
  return query;
}

bool answer_name(const HeapText& preferred, const HeapText& other, SizeQuery query) {
  const char* name = preferred ? preferred.get() : other.get();
  if (!name) return false;
  query = plain_query(query);
  if (!query.data || !query.length) return size_query_text(query, name);

  const size_t length = std::min<size_t>(std::strlen(name), *query.length - 1);
  return size_query_fill(query, length + 1, [&](MutableBytes out) {
    copy_bytes(out, text_bytes({name, length}));
    out.back() = 0;
    return true;
  });
}

bool get_key_set(const ContainerState* state, bool signature, SizeQuery oid) {
  const KeySlot* slot = find_key(state, signature);
  return slot && size_query_text(plain_query(oid), slot->key_set.get());
}

bool get_key(const ContainerState* state, bool signature, MaskedSecret& key) {
  const KeySlot* slot = find_key(state, signature);
  if (!slot) return false;
  if (!key.mask || key.size() != slot->key->size()) return fail(NTE_BAD_KEY_STATE);
  masked_assign(state->generator, key, *slot->key);
  masked_seal(key);
  return true;
}

void unlock_reader(void* reader) {
  const LastErrorKeeper keep;
  kcmedia_unlock(static_cast<KcContext*>(reader));
}

// Under the reader's lock, reads the container as it is now and has `bool change(carrier, stored)` alter and
// store it. With `notify` the user is then told.
template <class Change>
bool car_state_save(const ContainerState& state, bool notify, Change change) {
  const Carrier carrier = {.reader = state.reader, .separate_files = state.separate_files};
  if (!car_check(carrier, kcmedia_lock(state.reader))) return false;
  bool saved = false;
  {
    const Held lock(unlock_reader, state.reader);
    StoredContainer stored{};
    saved = car_keys_read(state, carrier, stored) && change(carrier, stored);
  }
  if (notify) car_write_notice_dialog(&state.caller);
  return saved;
}

struct NewKey {
  const MaskedSecret& key;
  DWORD slot_flags;
  const ContainerKeySets& sets;

  bool is_signature() const { return !(slot_flags & SLOT_EXCHANGE); }
};

bool takes_first_slot(const ContainerKeys& keys, const NewKey& fresh) {
  return !keys.first.key || keys.first.is_signature() == fresh.is_signature();
}

// The header names one hash set and one cipher set for both keys.
bool suits_other_key(const ContainerKeys& keys, const NewKey& fresh) {
  const bool same_sets = std::string_view(fresh.sets.hash) == keys.hash_set.get() &&
                         std::string_view(fresh.sets.cipher) == keys.cipher_set.get();
  if (!same_sets && slot_of_kind(keys, !fresh.is_signature())) return fail(NTE_BAD_KEY_STATE);
  return true;
}

bool put_key(ContainerKeys& keys, const NewKey& fresh, RandomGenerator* generator) {
  KeySlot slot = {fresh.slot_flags, masked_clone(generator, fresh.key), cspmem_text(fresh.sets.key)};
  HeapText hash_set = cspmem_text(fresh.sets.hash);
  HeapText cipher_set = cspmem_text(fresh.sets.cipher);
  if (!slot.key || !slot.key_set || !hash_set || !cipher_set) return false;
  (takes_first_slot(keys, fresh) ? keys.first : keys.second) = std::move(slot);
  keys.hash_set = std::move(hash_set);
  keys.cipher_set = std::move(cipher_set);
  return true;
}

bool set_key(ContainerState* state, const NewKey& fresh) {
  if (!state || !state->generator || !fresh.key.mask || fresh.key.size() != GOST_KEY_SIZE) {
    return fail(NTE_BAD_KEY_STATE);
  }
  const auto store_key = [&](const Carrier& carrier, StoredContainer& stored) {
    const StoreMode mode = takes_first_slot(stored.keys, fresh) ? STORE_NEW_FIRST_KEY : STORE_HEADER;
    return suits_other_key(stored.keys, fresh) && car_keys_store(*state, carrier, stored, STORE_REPAIRS) &&
           put_key(stored.keys, fresh, state->generator) && car_keys_store(*state, carrier, stored, mode);
  };
  const bool notify = (fresh.slot_flags & SLOT_USER_PROTECTED) != 0;
  return suits_other_key(state->keys, fresh) && car_state_save(*state, notify, store_key) &&
         put_key(state->keys, fresh, state->generator);
}

}  // namespace

bool car_state_get_name(const ContainerState* state, SizeQuery name) {
  if (!state) return fail(NTE_BAD_KEY_STATE);
  return answer_name(state->name, state->unique_name, name);
}

bool car_state_get_unique_name(const ContainerState* state, SizeQuery name) {
  if (!state) return fail(NTE_BAD_KEY_STATE);
  return answer_name(state->unique_name, state->name, name);
}

bool car_state_get_signature_param_oid(const ContainerState* state, SizeQuery oid) {
  return get_key_set(state, SIGNATURE, oid);
}

bool car_state_get_exchange_param_oid(const ContainerState* state, SizeQuery oid) {
  return get_key_set(state, EXCHANGE, oid);
}

bool car_state_get_hash_param_oid(const ContainerState* state, SizeQuery oid) {
  if (!state) return fail(NTE_BAD_KEY_STATE);
  return size_query_text(plain_query(oid), state->keys.hash_set.get());
}

bool car_state_get_cipher_param_oid(const ContainerState* state, SizeQuery oid) {
  if (!state) return fail(NTE_BAD_KEY_STATE);
  return size_query_text(plain_query(oid), state->keys.cipher_set.get());
}

bool car_state_get_signature_key(const ContainerState* state, MaskedSecret& key) {
  return get_key(state, SIGNATURE, key);
}

bool car_state_get_exchange_key(const ContainerState* state, MaskedSecret& key) {
  return get_key(state, EXCHANGE, key);
}

bool car_state_get_key_exportable(const ContainerState* state, bool signature, bool& exportable) {
  const KeySlot* slot = find_key(state, signature);
  if (slot) exportable = (slot->flags & SLOT_EXPORTABLE) != 0;
  return slot != nullptr;
}

bool car_state_set_signature_key(ContainerState* state, const MaskedSecret& key, DWORD key_flags,
                                 const ContainerKeySets& sets) {
  return set_key(state, {key, key_flags & CALLER_SLOT_FLAGS, sets});
}

bool car_state_set_exchange_key(ContainerState* state, const MaskedSecret& key, DWORD key_flags,
                                const ContainerKeySets& sets) {
  return set_key(state, {key, (key_flags & CALLER_SLOT_FLAGS) | SLOT_EXCHANGE, sets});
}

bool car_state_get_certificate(const ContainerState* state, SizeQuery certificate, bool signature) {
  const KeySlot* slot = find_key(state, signature);
  if (!slot) return false;
  if (slot->certificate.size() == 0) return fail(NTE_BAD_KEY_STATE);
  return size_query_bytes(plain_query(certificate), slot->certificate.bytes());
}

bool car_state_set_certificate(ContainerState* state, Bytes certificate, bool signature) {
  const KeySlot* own = find_key(state, signature);
  if (!own) return false;
  if (certificate.size() > LONGEST_KEY_FILE) return fail(ERROR_HANDLE_DISK_FULL);

  const auto store_certificate = [&](const Carrier& carrier, StoredContainer& stored) -> bool {
    KeySlot* slot = slot_of_kind(stored.keys, signature);
    if (!slot || !car_same_key(*slot->key, *own->key)) return fail(NTE_BAD_KEY_STATE);
    slot->certificate = certificate.empty() ? GeneralBlock() : GeneralBlock(certificate);
    if (slot->certificate.size() != certificate.size()) return false;
    if (!car_keys_store(*state, carrier, stored, STORE_HEADER)) return false;
    slot_of_kind(state->keys, signature)->certificate = std::move(slot->certificate);
    return true;
  };
  return car_state_save(*state, state->keys.any_protected(), store_certificate);
}
