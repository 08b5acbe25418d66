// Reading a container from its carrier.
#include "carrier/header.h"
#include "carrier/key_checks.h"
#include "carrier/key_copy.h"
#include "core/random.h"

namespace {

bool step(const Carrier& carrier) { return car_check(carrier, car_progress_step(carrier)); }

// In a streamed container the second copy begins where the first ends, but a damaged first copy cannot be
// trusted to say where that is. Both have one length: the usual one, or half of what follows the header.
bool read_second_copy(const Carrier& carrier, const ContainerCrypto& crypto, StoredContainer& stored,
                      KeyCopy& copy) {
  const auto read_at = [&](DWORD offset) {
    stored.second_copy_offset = offset;
    return car_pair_read(carrier, crypto, SECOND_COPY, offset, copy);
  };
  const DWORD first = stored.first_copy_offset;
  if (carrier.separate_files || stored.first_copy_valid) return read_at(stored.second_copy_offset);

  DWORD length = 0;
  if (read_at(stored.second_copy_offset) || read_at(first + USUAL_COPY_SIZE)) return true;
  return car_check(carrier, kcmedia_file_length_a(carrier.reader, nullptr, 0, &length)) &&
         read_at(first + (length - first) / 2);
}

// The second copy is read even when the first is sound: it has to be sound too before the first is rewritten.
// Where the two differ, the first holds a new key whose header was never written.
bool read_first_key(const Carrier& carrier, const ContainerCrypto& crypto, StoredContainer& stored,
                    KeyCopy& copy) {
  stored.second_copy_offset = stored.first_copy_offset;
  stored.first_copy_valid = car_pair_read(carrier, crypto, FIRST_COPY, stored.second_copy_offset, copy);
  if (!stored.second_copy_announced) return stored.first_copy_valid;

  KeyCopy second;
  stored.second_copy_valid = read_second_copy(carrier, crypto, stored, second);
  if (!stored.second_copy_valid) return stored.first_copy_valid;
  stored.first_copy_valid = stored.first_copy_valid && car_same_key(*copy.key, *second.key);
  if (!stored.first_copy_valid) copy = std::move(second);
  return true;
}

bool read_container(const ContainerState& state, const Carrier& carrier, StoredContainer& stored,
                    SecretBlock& seed) {
  ContainerCrypto crypto;
  KeyCopy copy;
  const bool read = car_with_stream(carrier, "r+", [&] {
    return car_header_read(state, carrier, HEADER_WHOLE, stored) && step(carrier) &&
           car_crypto_prepare(state, stored.keys, crypto) &&
           (!stored.holds_key || read_first_key(carrier, crypto, stored, copy)) && step(carrier);
  });
  if (!read) return false;

  stored.keys.first.key = std::move(copy.key);
  stored.records = std::move(copy.records);
  seed = std::move(copy.seed);
  if (!car_second_key_unwrap(crypto, stored)) return car_error_text_default(carrier.message);
  return step(carrier);
}

}  // namespace

bool car_container_probe(const ContainerState& state, const Carrier& carrier, HeaderDepth depth) {
  StoredContainer stored{};
  return car_with_stream(carrier, "v", [&] { return car_header_read(state, carrier, depth, stored); });
}

bool car_keys_read(const ContainerState& state, const Carrier& carrier, StoredContainer& stored) {
  SecretBlock unused_seed;
  return read_container(state, carrier, stored, unused_seed);
}

bool car_keys_load(const ContainerState& state, const Carrier& carrier, StoredContainer& stored) {
  SecretBlock seed;
  if (!read_container(state, carrier, stored, seed)) return false;
  if ((state.acquire_flags & CRYPT_SILENT) && stored.keys.any_protected()) {
    return car_fail(carrier, NTE_BAD_KEY_STATE);
  }
  if (!seed) return true;

  Wiped<RandomState> saved;
  copy_bytes(saved, seed.bytes());
  if (!random_reseed(*state.generator, &saved)) return car_error_text_default(carrier.message);
  return true;
}
