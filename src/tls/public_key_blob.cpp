#include "tls/public_key_blob.h"

#include <algorithm>
#include <climits>

#include "support/last_error.h"

namespace {

constexpr uint8_t DER_OCTET_STRING = 0x04;
constexpr uint8_t DER_SEQUENCE = 0x30;
// First length octets that announce one and two more. No key needs three.
constexpr uint8_t DER_LONG_FORM = 0x80;
constexpr uint8_t DER_ONE_LENGTH_OCTET = 0x81;
constexpr uint8_t DER_TWO_LENGTH_OCTETS = 0x82;

// What the platform's encoder writes in place of absent parameters.
constexpr uint8_t DER_NULL[] = {0x05, 0x00};

// OID_DEFAULT_KEY_SET and OID_DEFAULT_HASH_SET.
constexpr uint8_t DEFAULT_PARAMETERS[] = {0x30, 0x12, 0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x20,
                                          0x02, 0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01};

constexpr WORD BLOB_EXPORTABLE = 1;

bool read_element(ByteReader& in, uint8_t expected_tag, Bytes& contents) {
  uint8_t tag = 0;
  uint8_t length = 0;
  if (!in.u8(tag) || tag != expected_tag || !in.u8(length)) return false;
  if (length == DER_ONE_LENGTH_OCTET) return in.u8_prefixed(contents);
  if (length == DER_TWO_LENGTH_OCTETS) return in.u16_prefixed(contents);
  return length < DER_LONG_FORM && in.view(length, contents);
}

void write_element(ByteWriter& out, uint8_t tag, Bytes contents) {
  out.u8(tag);
  if (contents.size() > UINT8_MAX) {
    out.u8(DER_TWO_LENGTH_OCTETS);
    out.u16_prefixed(contents);
    return;
  }
  if (contents.size() >= DER_LONG_FORM) out.u8(DER_ONE_LENGTH_OCTET);
  out.u8_prefixed(contents);
}

// The provider takes whatever follows the first element for the key.
bool is_one_sequence(Bytes der) {
  ByteReader in(der);
  Bytes contents;
  return read_element(in, DER_SEQUENCE, contents) && in.empty();
}

}  // namespace

Bytes tls_pubkey_parameters(const CERT_PUBLIC_KEY_INFO& info) {
  const Bytes given(info.Algorithm.Parameters.pbData, info.Algorithm.Parameters.cbData);
  return given.empty() || std::ranges::equal(given, DER_NULL) ? Bytes(DEFAULT_PARAMETERS) : given;
}

bool tls_pubkey_info_to_blob(const CERT_PUBLIC_KEY_INFO& info, ByteWriter& blob) {
  const CRYPT_OID_INFO* algorithm =
      CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, info.Algorithm.pszObjId, CRYPT_PUBKEY_ALG_OID_GROUP_ID);
  if (!algorithm) return fail(NTE_BAD_ALGID);

  const Bytes parameters = tls_pubkey_parameters(info);
  ByteReader key_bits({info.PublicKey.pbData, info.PublicKey.cbData});
  Bytes key;
  if (!read_element(key_bits, DER_OCTET_STRING, key) || !is_one_sequence(parameters)) {
    return fail(NTE_NO_MEMORY);
  }

  blob.record(GostKeyBlobHeader{{PUBLICKEYBLOB, 0, BLOB_EXPORTABLE, algorithm->Algid},
                                GOST_KEY_BLOB_MAGIC,
                                static_cast<DWORD>(key.size() * CHAR_BIT)});
  blob.bytes(parameters);
  blob.bytes(key);
  if (!blob.ok()) return fail(NTE_NO_MEMORY);
  return true;
}

bool tls_pubkey_blob_to_info(Bytes blob, ALG_ID& algorithm, Bytes& parameters, ByteWriter& key_bits) {
  ByteReader in(blob);
  GostKeyBlobHeader header{};
  Bytes contents;
  if (!in.record(header) || !read_element(in, DER_SEQUENCE, contents)) return fail(NTE_BAD_DATA);
  algorithm = header.header.aiKeyAlg;
  parameters = blob.first(blob.size() - in.rest().size()).subspan(sizeof header);

  Bytes key;
  if (!in.view(header.bit_length / CHAR_BIT, key)) return fail(NTE_BAD_DATA);
  write_element(key_bits, DER_OCTET_STRING, key);
  if (!key_bits.ok()) return fail(NTE_NO_MEMORY);
  return true;
}
