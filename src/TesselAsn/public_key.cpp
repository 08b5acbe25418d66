// X509_PUBKEY as a plain structure. GOST keys are the provider's to interpret, and OpenSSL's attempt would
// start its providers and run their key parsers over a peer's bytes.
#include <utility>

#include "TesselAsn/templates.h"
#include "TesselAsn/values.h"

namespace {

struct PublicKeyFields {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* bits;
};

// clang-format off
ASN1_SEQUENCE(PublicKeyFields) = {
    ASN1_SIMPLE(PublicKeyFields, algorithm, X509_ALGOR),
    ASN1_SIMPLE(PublicKeyFields, bits, ASN1_BIT_STRING)
} ASN1_SEQUENCE_END(PublicKeyFields);
// clang-format on

X509_ALGOR& algorithm_of(const X509_PUBKEY& key) {
  X509_ALGOR* algorithm = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, &key);
  return *algorithm;
}

// The key takes what the algorithm holds, and leaves its old one there.
bool fill_key(X509_PUBKEY& key, X509_ALGOR& algorithm, Bytes bits) {
  const Asn<ASN1_STRING> copy = asn_string_new(bits);
  if (!copy || !X509_PUBKEY_set0_param(&key, nullptr, V_ASN1_UNDEF, nullptr, copy->data, copy->length)) {
    return false;
  }
  copy->data = nullptr;
  std::swap(algorithm_of(key), algorithm);
  return true;
}

void key_free(ASN1_VALUE** key, const ASN1_ITEM* /*item*/) { ASN1_item_ex_free(key, X509_PUBKEY_it()); }

// Like the library's own, it returns -1 for an optional key that is absent.
int key_d2i(ASN1_VALUE** key, const uint8_t** cursor, long available, const ASN1_ITEM* /*item*/, int tag,
            int tag_class, char optional, ASN1_TLC* header) {
  ASN1_VALUE* decoded = nullptr;
  const uint8_t* end = *cursor;
  const int result =
      ASN1_item_ex_d2i(&decoded, &end, available, PublicKeyFields_it(), tag, tag_class, optional, header);
  if (result <= 0) return result;

  const PublicKeyFields& fields = *reinterpret_cast<PublicKeyFields*>(decoded);
  const bool filled =
      (*key || ASN1_item_ex_new(key, X509_PUBKEY_it())) &&
      fill_key(*reinterpret_cast<X509_PUBKEY*>(*key), *fields.algorithm, asn_bytes(fields.bits));
  ASN1_item_free(decoded, PublicKeyFields_it());
  if (filled) *cursor = end;
  return filled;
}

int key_i2d(const ASN1_VALUE** key, uint8_t** cursor, const ASN1_ITEM* /*item*/, int tag, int tag_class) {
  return ASN1_item_ex_i2d(key, cursor, X509_PUBKEY_it(), tag, tag_class);
}

constexpr ASN1_EXTERN_FUNCS KEY_CODEC{
    .asn1_ex_free = key_free, .asn1_ex_d2i = key_d2i, .asn1_ex_i2d = key_i2d};

}  // namespace

IMPLEMENT_EXTERN_ASN1(AsnPublicKey, V_ASN1_SEQUENCE, KEY_CODEC)

X509_PUBKEY* asn_pubkey_d2i(X509_PUBKEY** key, const uint8_t** cursor, long available) {
  return reinterpret_cast<X509_PUBKEY*>(
      ASN1_item_d2i(reinterpret_cast<ASN1_VALUE**>(key), cursor, available, AsnPublicKey_it()));
}

Asn<X509_PUBKEY> asn_pubkey_new(Asn<X509_ALGOR> algorithm, Bytes bits) {
  Asn<X509_PUBKEY> key = asn_new<X509_PUBKEY>();
  return key && algorithm && fill_key(*key, *algorithm, bits) ? std::move(key) : nullptr;
}

const X509_ALGOR& asn_pubkey_algorithm(const X509_PUBKEY& key) { return algorithm_of(key); }

Bytes asn_pubkey_bits(const X509_PUBKEY& key) {
  const uint8_t* bits = nullptr;
  int size = 0;
  X509_PUBKEY_get0_param(nullptr, &bits, &size, nullptr, &key);
  return {bits, static_cast<size_t>(size)};
}
