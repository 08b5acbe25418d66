// Writing a container to its carrier, in an order that survives a cut between any two writes.
//
// A copy of the first key is two files and so is never replaced at once. The rules are: a copy is rewritten
// only while the other one is sound; the header announces the second copy only once that is written; and of
// two sound copies that differ, the second counts.
#include "carrier/header.h"
#include "carrier/key_copy.h"

namespace {

// Everything is encoded before the first write.
struct Store {
  const ContainerState& state;
  const Carrier& carrier;
  StoredContainer& stored;
  StoreMode mode;
  Asn1Block header;       // announces the second copy
  Asn1Block lone_header;  // does not
  EncodedCopy first;
  EncodedCopy second;

  bool new_first_key() const { return mode == STORE_NEW_FIRST_KEY; }
  bool write_header(bool announce) const {
    return car_write_header_file(carrier, (announce ? header : lone_header).bytes());
  }
  bool write_first(DWORD offset = 0) const { return car_pair_write(carrier, FIRST_COPY, offset, first); }
  bool write_second(DWORD offset = 0) const { return car_pair_write(carrier, SECOND_COPY, offset, second); }
};

bool encode_files(Store& store) {
  const ContainerState& state = store.state;
  StoredContainer& stored = store.stored;
  ContainerCrypto crypto;
  if (!car_crypto_prepare(state, stored.keys, crypto)) return false;
  store.header = car_header_build(state, crypto, stored, true);
  store.lone_header = car_header_build(state, crypto, stored, false);
  if (!store.header || !store.lone_header) return false;

  const MaskedSecret* key = stored.keys.first.key.get();
  if (!key) return true;
  return car_pair_build(crypto, *key, stored.records, store.first) &&
         car_pair_build(crypto, *key, stored.records, store.second);
}

// KC_E_END_OF_FILE if the file cannot take that many bytes.
KcStatus room_in(const Carrier& carrier, KeyFile file, size_t size) {
  DWORD limit = 0;
  const KcStatus status = kcmedia_file_limit_a(carrier.reader, file.name, file.number, &limit);
  return status == KC_OK && size > limit ? KC_E_END_OF_FILE : status;
}

KcStatus room_for_copy(const Carrier& carrier, CopyFiles files, const EncodedCopy& copy) {
  const KcStatus status = room_in(carrier, KEY_FILES[files.masks], copy.masks.size());
  return status == KC_OK ? room_in(carrier, KEY_FILES[files.primary], copy.primary.size()) : status;
}

// A carrier may have no room for a second copy, or no files for one. That is no failure.
bool second_copy_fits(const Carrier& carrier, KcStatus room, bool& fits) {
  fits = room == KC_OK;
  return room == KC_E_END_OF_FILE || room == KC_E_NO_FILE || car_check(carrier, room);
}

// The new key takes the first copy while the old one lives on in the second, which counts for as long as the
// header announces it. `with_second` ends up saying whether the second copy was written and announced.
bool write_new_first_key(const Store& store, bool& with_second) {
  if (!store.write_first()) return false;
  if (!with_second) return store.write_header(false);
  if (!store.stored.second_copy_valid) {
    if (!store.write_second()) return false;
    return store.write_header(true);
  }

  if (!store.write_header(false)) return false;
  // The new key counts, and the old one is gone. A second copy that fails from here on is made at the next
  // opening, and either header will do as long as it is whole.
  if (!store.write_second()) {
    with_second = false;
    return true;
  }
  if (store.write_header(true)) return true;
  with_second = false;
  return car_container_probe(store.state, store.carrier, HEADER_WHOLE);
}

bool write_changes(const Store& store, bool with_second) {
  const StoredContainer& stored = store.stored;
  const bool changed_header = (store.mode & STORE_HEADER) != 0;
  if (!stored.first_copy_valid) {
    // The keys came from the second copy, which is rewritten only once the first is sound again.
    if (!store.write_first()) return false;
    if (with_second && !store.write_second()) return false;
    return !changed_header || store.write_header(true);
  }

  // The first copy is sound: the second one is written and announced before the first is touched.
  const bool add_second = with_second && !stored.second_copy_valid;
  if (add_second && !store.write_second()) return false;
  if (changed_header || (add_second && !stored.second_copy_announced)) {
    if (!store.write_header(add_second || stored.second_copy_valid)) return false;
  }
  return !(store.mode & STORE_FIRST_COPY) || store.write_first();
}

bool store_separately(const Store& store, bool& with_second) {
  const Carrier& carrier = store.carrier;
  if (!car_check(carrier, room_in(carrier, KEY_FILES[HEADER_FILE], store.header.size()))) return false;
  if (!store.stored.keys.first.key) return store.write_header(true);

  if (!car_check(carrier, room_for_copy(carrier, FIRST_COPY, store.first)) ||
      !second_copy_fits(carrier, room_for_copy(carrier, SECOND_COPY, store.second), with_second)) {
    return false;
  }
  return store.new_first_key() ? write_new_first_key(store, with_second) : write_changes(store, with_second);
}

// Whether the header stays, and both copies can go where they are.
bool keeps_layout(const Store& store) {
  const StoredContainer& stored = store.stored;
  return !(store.mode & STORE_HEADER) && stored.second_copy_valid &&
         stored.second_copy_offset == stored.first_copy_offset + store.first.size();
}

// How long a streamed container must be allowed to grow for a second copy. A store that may drop the copy
// keeps it only where the header could still grow by its own length behind the copies; applied at every
// opening, that rule would never give a container with a long certificate its second copy back.
size_t room_for_second_copy(const Store& store) {
  const size_t first_offset = store.header.size();
  const size_t second_offset = first_offset + store.first.size();
  if (store.mode & STORE_MAY_DROP_SECOND) return second_offset + first_offset + store.first.size();
  return second_offset + store.second.size();
}

bool store_streamed(const Store& store, bool& with_second) {
  const Carrier& carrier = store.carrier;
  const StoredContainer& stored = store.stored;
  if (keeps_layout(store)) {
    with_second = true;
    return car_with_stream(carrier, "r+", [&] {
      return store.write_first(stored.first_copy_offset) && store.write_second(stored.second_copy_offset);
    });
  }

  // A store that may not drop the second copy keeps it, or adds a missing one wherever it fits.
  with_second = !stored.keys.first.key || (stored.second_copy_valid && !(store.mode & STORE_MAY_DROP_SECOND));
  if (!with_second &&
      !second_copy_fits(carrier, room_in(carrier, WHOLE_CONTAINER, room_for_second_copy(store)),
                        with_second)) {
    return false;
  }

  const auto first_offset = static_cast<DWORD>((with_second ? store.header : store.lone_header).size());
  const DWORD second_offset = first_offset + store.first.size();
  const DWORD size = second_offset + (with_second ? store.second.size() : 0);
  if (!car_check(carrier, room_in(carrier, WHOLE_CONTAINER, size))) return false;
  return car_with_stream(carrier, "w", [&] {
    if (!store.write_header(with_second)) return false;
    if (!stored.keys.first.key) return true;
    if (!store.write_first(first_offset)) return false;
    return !with_second || store.write_second(second_offset);
  });
}

bool has_work(const Carrier& carrier, const StoredContainer& stored, StoreMode mode) {
  if (!stored.keys.first.key) return (mode & STORE_HEADER) != 0;
  if (mode != STORE_REPAIRS) return true;
  // A streamed container is replaced whole, which needs no copy to fall back on.
  return carrier.separate_files && !(stored.first_copy_valid && stored.second_copy_valid);
}

}  // namespace

bool car_keys_store(const ContainerState& state, const Carrier& carrier, StoredContainer& stored,
                    StoreMode mode) {
  if (!has_work(carrier, stored, mode)) return true;
  Store store = {.state = state, .carrier = carrier, .stored = stored, .mode = mode};
  SetLastError(ERROR_SUCCESS);
  if (!encode_files(store)) return car_error_text_default(carrier.message);
  if (store.header.size() > LONGEST_KEY_FILE) return car_map_status(carrier, KC_E_END_OF_FILE);

  // The last chance to cancel: no one is asked between the writes.
  if (!car_check(carrier, car_progress_step(carrier))) return false;
  bool with_second = false;
  if (!(carrier.separate_files ? store_separately(store, with_second) : store_streamed(store, with_second))) {
    return false;
  }
  stored.first_copy_valid = true;
  stored.second_copy_valid = stored.second_copy_announced = with_second;
  return true;
}
