#include "carrier/header.h"

#include "carrier/key_checks.h"
#include "core/key_wrap.h"
#include "paramset/keyasn.h"

namespace {

constexpr int FLAG_BITS = 3;
constexpr DWORD HEADER_HAS_PASSWORD = 1;
constexpr DWORD HEADER_SECOND_COPY = 2;
constexpr DWORD HEADER_NO_KEY = 4;

struct WrappedKey {
  std::array<uint8_t, GOST_KEY_SIZE> encrypted;
  CipherMac mac;
};

// The header's own MAC is over the default cipher set, since it is checked before the header is believed.
bool integrity_mac(const ContainerState& state, const ParamSet* cipher_set, Bytes data, CipherMac& mac) {
  if (!cipher_set) return fail(NTE_BAD_KEY_STATE);
  const OwnedCipherContext cipher = car_cipher_create(state.generator, *state.module->integrity_key);
  if (cipher) mac = car_mac(*cipher, *cipher_set, data);
  return cipher != nullptr;
}

bool header_mac(const ContainerState& state, Bytes body, CipherMac& mac) {
  return integrity_mac(state, param_lookup(PARAM_KIND_CIPHER, nullptr).get(), body, mac);
}

// A container answers to the name in its header and to its carrier's unique name.
KcStatus settle_name(const ContainerState& state, StoredContainer& stored) {
  const Bytes bytes = asn_bytes(stored.header->header->name);
  const std::string_view in_header(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view unique = state.unique_name ? state.unique_name.get() : "";
  const std::string_view own = in_header.empty() ? unique : in_header;
  if (own.empty()) return KC_E_INVALID_MEDIA;
  if (state.name && own != state.name.get() && unique != state.name.get()) {
    return in_header.empty() ? KC_E_INVALID_MEDIA : KC_E_WRONG_MEDIA;
  }
  stored.name = cspmem_text(own);
  return stored.name ? KC_OK : KC_E_NO_MEMORY;
}

// Takes the slot's flags, key set and certificate. The other two sets are left in `oids`.
bool read_slot(const ContainerKeyInfo& info, const ASN1_OCTET_STRING* certificate, KeySlot& slot,
               KeyParamOids& oids) {
  if (info.algorithm && !keyasn_pubkey_params_parse(*info.algorithm, oids)) return fail(NTE_BAD_KEY_STATE);
  slot.flags = car_slot_flags_get(*info.flags);
  slot.key_set = oids.key ? std::move(oids.key) : cspmem_text(OID_DEFAULT_KEY_SET);
  if (certificate) slot.certificate = GeneralBlock(asn_bytes(certificate));
  return slot.key_set && (!certificate || slot.certificate);
}

bool read_slots(const Carrier& carrier, const ContainerHeader& header, ContainerKeys& keys) {
  KeyParamOids first;
  if (!car_keys_init(keys) || !read_slot(*header.primaryKeyInfo, header.certificate1, keys.first, first)) {
    return car_error_text_default(carrier.message);
  }
  if (first.hash) keys.hash_set = std::move(first.hash);
  if (first.cipher) keys.cipher_set = std::move(first.cipher);
  if (!header.wrappedKey) return true;

  if (asn_bytes(header.wrappedKey->encryptedKey).size() < GOST_KEY_SIZE ||
      asn_bytes(header.wrappedKey->macKey).size() < GOST_MAC_SIZE || !header.secondaryKeyInfo) {
    return car_map_status(carrier, KC_E_INVALID_MEDIA);
  }
  KeyParamOids second;
  if (!read_slot(*header.secondaryKeyInfo, header.certificate2, keys.second, second)) {
    return car_error_text_default(carrier.message);
  }
  if (keys.first.is_signature() == keys.second.is_signature()) return car_fail(carrier, NTE_BAD_KEY_STATE);
  return true;
}

bool check_password(const ContainerState& state, const Carrier& carrier, const StoredContainer& stored) {
  ContainerCrypto crypto;
  if (!car_crypto_prepare(state, stored.keys, crypto)) return car_last_error_text(carrier.message);
  if (!state.password) return true;

  const ASN1_OCTET_STRING* check = stored.header->header->passwordCheck;
  if (asn_bytes(check).size() < GOST_MAC_SIZE) return car_map_status(carrier, KC_E_INVALID_MEDIA);
  CipherMac mac;
  if (!integrity_mac(state, crypto.cipher_set.get(), crypto.password, mac)) {
    return car_error_text_default(carrier.message);
  }
  return car_check(carrier, car_mac_matches(check, mac) ? KC_OK : KC_E_WRONG_PASSWORD);
}

bool put_slot(ContainerKeyInfo& info, ASN1_OCTET_STRING*& certificate, const KeySlot& slot,
              Asn<X509_ALGOR> algorithm) {
  asn_set(certificate, nullptr);
  return car_slot_flags_put(*info.flags, slot.flags) && asn_set(info.algorithm, std::move(algorithm)) &&
         (!slot.certificate || asn_bytes_set(certificate, slot.certificate.bytes()));
}

bool put_second_key(const ContainerCrypto& crypto, const ContainerKeys& keys, ContainerHeader& header) {
  if (!keys.second.key) {
    asn_set(header.wrappedKey, nullptr);
    return true;
  }
  Wiped<WrappedKey> wrapped;
  const OwnedCipherContext cipher = car_cipher_create(crypto.generator, *keys.first.key);
  const OwnedSecret key = masked_clone(crypto.generator, *keys.second.key);
  return cipher && key && masked_wrap(*key, wrapped.bytes(), *cipher, param_sbox(*crypto.cipher_set)) &&
         asn_set(header.wrappedKey, asn_new<GostEncryptedKey>()) &&
         asn_bytes_set(header.wrappedKey->encryptedKey, wrapped.encrypted) &&
         asn_bytes_set(header.wrappedKey->macKey, wrapped.mac) &&
         (header.secondaryKeyInfo || asn_set(header.secondaryKeyInfo, asn_new<ContainerKeyInfo>())) &&
         put_slot(*header.secondaryKeyInfo, header.certificate2, keys.second,
                  keyasn_pubkey_algid_new_default(keys.second.key_set.get()));
}

bool put_password_check(const ContainerState& state, const ContainerCrypto& crypto, ContainerHeader& header) {
  CipherMac mac;
  return !state.password || (integrity_mac(state, crypto.cipher_set.get(), crypto.password, mac) &&
                             asn_bytes_set(header.passwordCheck, mac));
}

bool put_mac(const ContainerState& state, HeaderKeyFile& file) {
  CipherMac mac;
  const Asn<ASN1_STRING> body = asn_encode(*file.header);
  return body && header_mac(state, asn_bytes(body.get()), mac) && asn_bytes_set(file.mac, mac);
}

// A header that is missing or blank leaves the container damaged, not gone, while its first key is there. (A
// streamed container that has opened begins with its header, however damaged.)
Failure header_failure(const Carrier& carrier) {
  bool found = false;
  if (carrier.separate_files && last_error_is(NTE_BAD_KEYSET) && car_copy_files_found(carrier, found)) {
    return car_map_status(carrier, found ? KC_E_INVALID_MEDIA : KC_E_NO_FILE);
  }
  return {};
}

}  // namespace

bool car_slot_flags_put(ASN1_BIT_STRING& bits, DWORD flags) {
  for (int bit = 0; bit < FLAG_BITS; ++bit) {
    if (!ASN1_BIT_STRING_set_bit(&bits, bit, flags >> bit & 1)) return false;
  }
  return true;
}

DWORD car_slot_flags_get(const ASN1_BIT_STRING& bits) {
  DWORD flags = 0;
  for (int bit = 0; bit < FLAG_BITS; ++bit) {
    if (ASN1_BIT_STRING_get_bit(&bits, bit)) flags |= DWORD{1} << bit;
  }
  return flags;
}

bool car_header_read(const ContainerState& state, const Carrier& carrier, HeaderDepth depth,
                     StoredContainer& stored) {
  HeaderAsRead read;
  if (!car_read_header_file(carrier, read)) return header_failure(carrier);
  stored.header = std::move(read.file);
  stored.first_copy_offset = static_cast<DWORD>(read.raw.size());
  if (depth == HEADER_READABLE) return true;
  if (!car_check(carrier, settle_name(state, stored))) return false;
  if (depth == HEADER_NAMED) return true;

  CipherMac mac;
  if (!header_mac(state, read.body, mac)) return car_error_text_default(carrier.message);
  if (!car_mac_matches(stored.header->mac, mac)) return car_fail(carrier, NTE_BAD_KEY_STATE);

  const ContainerHeader& header = *stored.header->header;
  const DWORD flags = car_slot_flags_get(*header.flags);
  if ((flags & HEADER_HAS_PASSWORD) && !state.password) {
    return car_map_status(carrier, KC_E_PASSWORD_REQUIRED);
  }
  if (!(flags & HEADER_HAS_PASSWORD) && state.password) return car_map_status(carrier, KC_E_WRONG_PASSWORD);
  stored.second_copy_announced = (flags & HEADER_SECOND_COPY) != 0;
  stored.holds_key = !(flags & HEADER_NO_KEY);
  return read_slots(carrier, header, stored.keys) && check_password(state, carrier, stored);
}

bool car_second_key_unwrap(const ContainerCrypto& crypto, StoredContainer& stored) {
  const GostEncryptedKey* in_header = stored.header->header->wrappedKey;
  if (!stored.keys.first.key || !in_header) return true;

  WrappedKey wrapped;
  copy_bytes(wrapped.encrypted, asn_bytes(in_header->encryptedKey).first(GOST_KEY_SIZE));
  copy_bytes(wrapped.mac, asn_bytes(in_header->macKey).first(GOST_MAC_SIZE));
  const OwnedCipherContext cipher = car_cipher_create(crypto.generator, *stored.keys.first.key);
  if (!cipher) return false;
  stored.keys.second.key =
      masked_unwrap(crypto.generator, bytes_of(wrapped), *cipher, param_sbox(*crypto.cipher_set));
  if (!stored.keys.second.key) return fail(NTE_BAD_KEY_STATE);
  return true;
}

Asn1Block car_header_build(const ContainerState& state, const ContainerCrypto& crypto,
                           StoredContainer& stored, bool announce_second_copy) {
  if (!stored.header) stored.header = asn_new<HeaderKeyFile>();
  if (!stored.header) return {};
  ContainerHeader& header = *stored.header->header;
  const ContainerKeys& keys = stored.keys;
  const DWORD flags = (state.password ? HEADER_HAS_PASSWORD : 0) |
                      (announce_second_copy ? HEADER_SECOND_COPY : 0) | (keys.first.key ? 0 : HEADER_NO_KEY);

  const bool built =
      asn_bytes_set(header.name, text_bytes(stored.name.get())) && car_slot_flags_put(*header.flags, flags) &&
      put_slot(
          *header.primaryKeyInfo, header.certificate1, keys.first,
          keyasn_pubkey_algid_new(keys.first.key_set.get(), keys.hash_set.get(), keys.cipher_set.get())) &&
      put_password_check(state, crypto, header) && put_second_key(crypto, keys, header) &&
      put_mac(state, *stored.header);
  return built ? car_encode_header_file(*stored.header) : Asn1Block();
}
