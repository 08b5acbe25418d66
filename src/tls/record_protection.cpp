#include "tls/record_protection.h"

#include "support/compare.h"

namespace {

void set_length(MutableBytes header, size_t length) { ByteWriter(header.last(sizeof(uint16_t))).u16(length); }

bool compute_mac(const TlsRecordKeys& keys, Bytes header, Bytes plaintext, MutableBytes mac) {
  const uint64_t big_endian_number = __builtin_bswap64(keys.sequence_number);
  const CspHash hash = tls_csp_create_hash(keys.mac, ALGID_GOST_MAC);
  return tls_csp_hash_data(hash, bytes_of(big_endian_number)) && tls_csp_hash_data(hash, header) &&
         tls_csp_hash_data(hash, plaintext) && tls_csp_get_hash_value(hash, mac);
}

bool encrypt(const CspKey& key, MutableBytes data, MutableBytes trailer) {
  if (data.data() + data.size() == trailer.data()) {
    return tls_csp_encrypt(key, {data.data(), data.size() + trailer.size()});
  }
  return tls_csp_encrypt(key, data) && tls_csp_encrypt(key, trailer);
}

}  // namespace

bool tls_seal_record(TlsRecordKeys& keys, ContentType type, MutableBytes header, MutableBytes data,
                     MutableBytes trailer) {
  ByteWriter out(header);
  out.u8(type);
  out.u16(TLS_VERSION);
  out.u16(data.size());
  if (!keys.cipher) return true;

  if (!compute_mac(keys, header, data, trailer)) return false;
  ++keys.sequence_number;
  if (!encrypt(keys.cipher, data, trailer)) return false;
  set_length(header, data.size() + trailer.size());
  return true;
}

RecordVerdict tls_open_record(TlsRecordKeys& keys, TlsRecord& record) {
  if (!keys.cipher) return RecordVerdict::GOOD;
  if (record.body.size() < GOST_MAC_SIZE) return RecordVerdict::TOO_SHORT;
  if (!tls_csp_decrypt(keys.cipher, record.body)) return RecordVerdict::NOT_DECRYPTED;

  const MutableBytes plaintext = record.body.first(record.body.size() - GOST_MAC_SIZE);
  set_length(record.header, plaintext.size());
  std::array<uint8_t, GOST_MAC_SIZE> mac{};
  const bool computed = compute_mac(keys, record.header, plaintext, mac);
  if (!computed || !cmpmem_equal(mac, record.body.last(GOST_MAC_SIZE))) {
    wipe(record.body);  // it lies in the caller's buffer
    return computed ? RecordVerdict::MAC_DIFFERS : RecordVerdict::MAC_NOT_COMPUTED;
  }
  ++keys.sequence_number;
  record.body = plaintext;
  return RecordVerdict::GOOD;
}
