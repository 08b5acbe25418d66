// The GOST TLS 1.0 key schedule, agreement, record protection and signature check, written from the standards
// apart from the package, so that its bytes on the wire can be checked against answers of another origin. Of
// the system it uses only the core's cipher and hash, which their own tests hold to the published answers.
#pragma once

#include "tests/support/core_setup.h"
#include "tests/tls/wire.h"

// The keys of one direction.
struct RecordKeys {
  ByteVector mac;
  ByteVector cipher;
  ByteVector iv;
};

class TlsModel {
 public:
  TlsModel();

  ByteVector hash(Bytes data, const std::string& hash_set = OID_DEFAULT_HASH_SET) const;
  ByteVector hmac(Bytes key, Bytes data) const;
  ByteVector prf(Bytes secret, std::string_view label, Bytes seed, size_t size) const;
  // The secret behind the key block, Finished and the PRF: the hash of the 48-byte master secret.
  ByteVector prf_secret(Bytes premaster, Bytes client_random, Bytes server_random) const;

  // base^exponent mod p of an exchange or signature set, all numbers least significant byte first.
  static ByteVector power(const std::string& key_set, Bytes base, Bytes exponent);
  static ByteVector public_value(const std::string& key_set, Bytes x);
  // The key-encryption key that x and the peer's y agree on.
  ByteVector agreed_key(const std::string& key_set, const std::string& hash_set, Bytes peer_y, Bytes x) const;
  // The premaster secret in the DER of a GostKeyTransport; empty if its MAC does not hold.
  ByteVector unwrap(Bytes transport, Bytes kek) const;

  // Side 0 is the client's, 1 the server's. Suite 0x0031 takes its keys from a block of 144 bytes, suite
  // 0x0021 hashes them from one of 208.
  RecordKeys record_keys(Bytes secret, Bytes client_random, Bytes server_random, bool suite_21,
                         size_t side) const;
  // The records that carry these plaintexts under the keys, from the first sequence number on.
  ByteVector seal(const RecordKeys& keys,
                  const std::vector<std::pair<wire::Content, ByteVector>>& plaintexts) const;

  // GOST R 34.10-94: r then s, and the hash value, all least significant byte first.
  static bool signature_holds(const std::string& key_set, Bytes y, Bytes hash_value, Bytes signature);

 private:
  ScopedHeaps heaps_;
  OwnedBuffer cipher_box_;
};

// What a certificate's GOST public key says.
struct CertifiedKey {
  std::string key_set;
  std::string hash_set;
  ByteVector y;
};
CertifiedKey certified_key(const CERT_CONTEXT& certificate);
// Whether the DER of a GostKeyTransport carries an ephemeral public key.
bool has_ephemeral_key(Bytes transport);
// The contents of a DER OBJECT IDENTIFIER, as dotted text.
std::string oid_text(Bytes contents);
// A PUBLICKEYBLOB of an exchange key with this value, to be certified.
ByteVector public_key_blob(const std::string& key_set, const std::string& hash_set, Bytes y);

// The handshake messages as the standard lays them out, read field by field. Each reader throws unless the
// body has exactly that form.
struct HelloFields {
  uint16_t version;
  ByteVector random;
  ByteVector session_id;
  std::vector<uint16_t> suites;  // a ServerHello's one
  ByteVector compression;        // a ServerHello's one
  ByteVector extensions;         // what follows, if anything: each type with its data, as pairs
};
HelloFields read_client_hello(Bytes body);
HelloFields read_server_hello(Bytes body);
// Suite 0x0031's Certificate: each certificate's DER.
std::vector<ByteVector> read_certificate_list(Bytes body);
struct CertificateRequestFields {
  ByteVector types;
  std::vector<ByteVector> names;  // each one's DER
};
CertificateRequestFields read_certificate_request(Bytes body);
// The DER certificates of an EncodedCertificateList.
std::vector<ByteVector> read_proxy_list(Bytes body);
// The recipients of a MultiKeyTransport: each certificate's DER.
std::vector<ByteVector> read_key_exchange_recipients(Bytes body);
