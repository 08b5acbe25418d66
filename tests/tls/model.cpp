#include "tests/tls/model.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include "core/cipher_mac.h"
#include "core/hash.h"
#include "core/key_meshing.h"
#include "core/key_wrap.h"

namespace {

using namespace wire;
using Number = Owned<BIGNUM, BN_free>;
using NumberSpace = Owned<BN_CTX, BN_CTX_free>;

constexpr size_t MASTER_SECRET_SIZE = 48;
constexpr size_t IV_SIZE = 8;
constexpr size_t NUMBER_SIZE = 32;

Number number(Bytes bytes) { return Number(BN_lebin2bn(bytes.data(), int(bytes.size()), nullptr)); }

ByteVector bytes_of_number(const BIGNUM& value, size_t size) {
  ByteVector bytes(size);
  BN_bn2lebinpad(&value, bytes.data(), int(size));
  return bytes;
}

OwnedCipherContext cipher(Bytes key) { return cctx_create(nullptr, masked_create(nullptr, key)); }

// The layout of TLS 1.0: both MAC secrets, both write keys, both IVs, each pair the client's first.
struct KeyBlockLayout {
  size_t block_size;
  size_t secret_size;  // of a MAC secret or write key
};
constexpr KeyBlockLayout BLOCK_144 = {144, 32};
constexpr KeyBlockLayout BLOCK_208 = {208, 48};

}  // namespace

TlsModel::TlsModel() : cipher_box_(published_sbox(OID_DEFAULT_CIPHER_SET)) {}

ByteVector TlsModel::hash(Bytes data, const std::string& hash_set) const {
  const OwnedBuffer box = published_sbox(hash_set);
  HashValue digest;
  hctx_digest(digest, data, sbox_table(*box));
  return to_vector(digest);
}

ByteVector TlsModel::hmac(Bytes key, Bytes data) const {
  const auto padded = [&](uint8_t pad) {
    ByteVector block = to_vector(key);
    for (uint8_t& byte : block) byte ^= pad;
    return block;
  };
  return hash(padded(0x5C) + hash(padded(0x36) + data));
}

ByteVector TlsModel::prf(Bytes secret, std::string_view label, Bytes seed, size_t size) const {
  const ByteVector input = to_vector(text_bytes(label)) + seed;
  ByteVector output;
  for (ByteVector a = hmac(secret, input); output.size() < size; a = hmac(secret, a)) {
    output = output + hmac(secret, a + input);
  }
  output.resize(size);
  return output;
}

ByteVector TlsModel::prf_secret(Bytes premaster, Bytes client_random, Bytes server_random) const {
  return hash(prf(premaster, "master secret", to_vector(client_random) + server_random, MASTER_SECRET_SIZE));
}

ByteVector TlsModel::power(const std::string& key_set, Bytes base, Bytes exponent) {
  const PublishedDomain domain(key_set);
  const Bytes p = domain.without_table().p;
  const NumberSpace space(BN_CTX_new());
  const Number result(BN_new());
  BN_mod_exp(result.get(), number(base).get(), number(exponent).get(), number(p).get(), space.get());
  return bytes_of_number(*result, p.size());
}

ByteVector TlsModel::public_value(const std::string& key_set, Bytes x) {
  return power(key_set, PublishedDomain(key_set).without_table().a, x);
}

ByteVector TlsModel::agreed_key(const std::string& key_set, const std::string& hash_set, Bytes peer_y,
                                Bytes x) const {
  return hash(power(key_set, peer_y, x), hash_set);
}

bool has_ephemeral_key(Bytes transport) {
  // The parameters begin with the cipher set, whose DER is short. The key, if any, comes next.
  constexpr uint8_t EPHEMERAL_KEY_TAG = 0xA0;
  return der_at(transport, {1})[2 + der_at(transport, {1, 0}).size()] == EPHEMERAL_KEY_TAG;
}

ByteVector TlsModel::unwrap(Bytes transport, Bytes kek) const {
  const OwnedBuffer box = published_sbox(oid_text(der_at(transport, {1, 0})));
  const OwnedCipherContext wrapping = cipher(kek);
  const Bytes ukm = der_at(transport, {1, has_ephemeral_key(transport) ? 2u : 1u});
  copy_bytes(wrapping->iv, ukm);
  cctx_diversify_kek(*wrapping, *box, wrapping->iv);
  const ByteVector wrapped = to_vector(der_at(transport, {0, 0})) + der_at(transport, {0, 1});
  const OwnedSecret premaster = masked_unwrap(nullptr, wrapped, *wrapping, *box);
  return premaster ? revealed(*premaster) : ByteVector();
}

RecordKeys TlsModel::record_keys(Bytes secret, Bytes client_random, Bytes server_random, bool suite_21,
                                 size_t side) const {
  const KeyBlockLayout layout = suite_21 ? BLOCK_208 : BLOCK_144;
  const ByteVector block =
      prf(secret, "key expansion", to_vector(server_random) + client_random, layout.block_size);
  const size_t size = layout.secret_size;
  const auto key = [&](size_t pair) {
    const Bytes material = Bytes(block).subspan((2 * pair + side) * size, size);
    return suite_21 ? hash(material) : to_vector(material);
  };
  return {key(0), key(1), to_vector(Bytes(block).subspan(4 * size + IV_SIZE * side, IV_SIZE))};
}

ByteVector TlsModel::seal(const RecordKeys& keys,
                          const std::vector<std::pair<Content, ByteVector>>& plaintexts) const {
  const OwnedCipherContext stream = cipher(keys.cipher);
  copy_bytes(stream->feedback, keys.iv);
  ByteVector records;
  ByteVector sequence_number(8);
  for (const auto& [content, plaintext] : plaintexts) {
    const OwnedCipherContext mac_key = cipher(keys.mac);
    cctx_process_mac(sequence_number + record(content, plaintext), *mac_key, *cipher_box_);
    CipherMac mac;
    cctx_mac_final(mac, *mac_key, *cipher_box_);
    ByteVector body = plaintext + mac;
    cctx_process(body, *stream, *cipher_box_, CIPHER_MODE_CFB_ENCRYPT);
    records = records + record(content, body);
    ++sequence_number.back();
  }
  return records;
}

bool TlsModel::signature_holds(const std::string& key_set, Bytes y, Bytes hash_value, Bytes signature) {
  const PublishedDomain published(key_set);
  const GostDomain domain = published.without_table();
  const NumberSpace space(BN_CTX_new());
  const Number p = number(domain.p), q = number(domain.q), r = number(signature.first(NUMBER_SIZE)),
               s = number(signature.last(NUMBER_SIZE)), h = number(hash_value);
  if (BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), q.get()) >= 0 ||
      BN_cmp(s.get(), q.get()) >= 0) {
    return false;
  }
  BN_mod(h.get(), h.get(), q.get(), space.get());
  if (BN_is_zero(h.get())) BN_one(h.get());

  // v = 1/h, z1 = s v, z2 = (q - r) v, and u = a^z1 y^z2 mod p mod q must be r.
  const Number v(BN_mod_inverse(nullptr, h.get(), q.get(), space.get()));
  const Number z1(BN_new()), z2(BN_new()), u1(BN_new()), u2(BN_new()), u(BN_new()), minus_r(BN_new());
  BN_mod_mul(z1.get(), s.get(), v.get(), q.get(), space.get());
  BN_sub(minus_r.get(), q.get(), r.get());
  BN_mod_mul(z2.get(), minus_r.get(), v.get(), q.get(), space.get());
  BN_mod_exp(u1.get(), number(domain.a).get(), z1.get(), p.get(), space.get());
  BN_mod_exp(u2.get(), number(y).get(), z2.get(), p.get(), space.get());
  BN_mod_mul(u.get(), u1.get(), u2.get(), p.get(), space.get());
  BN_mod(u.get(), u.get(), q.get(), space.get());
  return BN_cmp(u.get(), r.get()) == 0;
}

std::string oid_text(Bytes contents) {
  const ByteVector element = der(0x06, contents);
  const uint8_t* cursor = element.data();
  const Owned<ASN1_OBJECT, ASN1_OBJECT_free> object(d2i_ASN1_OBJECT(nullptr, &cursor, long(element.size())));
  expect(object != nullptr, "there is an object identifier");
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, object.get(), 1);
  return text;
}

CertifiedKey certified_key(const CERT_CONTEXT& certificate) {
  const CERT_PUBLIC_KEY_INFO& info = certificate.pCertInfo->SubjectPublicKeyInfo;
  const Bytes parameters(info.Algorithm.Parameters.pbData, info.Algorithm.Parameters.cbData);
  const Bytes key(info.PublicKey.pbData, info.PublicKey.cbData);
  return {oid_text(der_at(parameters, {0})), oid_text(der_at(parameters, {1})), to_vector(der_at(key, {}))};
}

ByteVector public_key_blob(const std::string& key_set, const std::string& hash_set, Bytes y) {
  const auto oid = [](const std::string& text) {
    const Owned<ASN1_OBJECT, ASN1_OBJECT_free> object(OBJ_txt2obj(text.c_str(), 1));
    return der(0x06, {OBJ_get0_data(object.get()), OBJ_length(object.get())});
  };
  const auto bits = static_cast<DWORD>(CHAR_BIT * y.size());
  return from_hex("06000000 1e2e0000 4d414731") + bytes_of(bits) + der(0x30, oid(key_set) + oid(hash_set)) +
         y;
}

namespace {

// Big-endian fields, one after the other.
class Fields {
 public:
  explicit Fields(Bytes body) : rest_(body) {}

  Bytes take(size_t size) {
    expect(size <= rest_.size(), "the field is all there");
    const Bytes taken = rest_.first(size);
    rest_ = rest_.subspan(size);
    return taken;
  }
  size_t number(size_t width) {
    size_t value = 0;
    for (const uint8_t byte : take(width)) value = value << CHAR_BIT | byte;
    return value;
  }
  ByteVector prefixed(size_t width) { return to_vector(take(number(width))); }
  Bytes rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }
  void end() const { expect(rest_.empty(), "nothing follows the last field"); }

 private:
  Bytes rest_;
};

// A DER element of this tag, in its one encoding: its contents.
Bytes take_der(Fields& in, uint8_t tag) {
  constexpr size_t LONG_FORM = 0x80;
  const Bytes start = in.rest();
  in.take(1);
  const size_t first = in.number(1);
  const Bytes contents = in.take(first < LONG_FORM ? first : in.number(first - LONG_FORM));
  expect(der(tag, contents) == to_vector(start.first(start.size() - in.rest().size())),
         "the element has its tag and its shortest length");
  return contents;
}

constexpr uint8_t DER_SEQUENCE = 0x30;
constexpr uint8_t DER_OCTET_STRING = 0x04;

HelloFields read_hello(Fields& in, size_t suites_width) {
  HelloFields hello{};
  hello.version = static_cast<uint16_t>(in.number(2));
  hello.random = to_vector(in.take(32));
  hello.session_id = in.prefixed(1);
  const ByteVector suites = suites_width == 0 ? to_vector(in.take(2)) : in.prefixed(suites_width);
  expect(suites.size() % 2 == 0, "the suites are whole");
  for (size_t i = 0; i < suites.size(); i += 2)
    hello.suites.push_back(uint16_t(suites[i] << 8 | suites[i + 1]));
  return hello;
}

void read_extensions(Fields& in, HelloFields& hello) {
  if (in.empty()) return;
  Fields extensions(in.take(in.number(2)));
  while (!extensions.empty()) {
    hello.extensions = hello.extensions + extensions.take(2);
    hello.extensions = hello.extensions + prefixed(2, extensions.prefixed(2));
  }
}

}  // namespace

HelloFields read_client_hello(Bytes body) {
  Fields in(body);
  HelloFields hello = read_hello(in, 2);
  hello.compression = in.prefixed(1);
  read_extensions(in, hello);
  in.end();
  return hello;
}

HelloFields read_server_hello(Bytes body) {
  Fields in(body);
  HelloFields hello = read_hello(in, 0);
  hello.compression = to_vector(in.take(1));
  read_extensions(in, hello);
  in.end();
  return hello;
}

std::vector<ByteVector> read_certificate_list(Bytes body) {
  Fields in(body);
  Fields list(in.take(in.number(3)));
  std::vector<ByteVector> certificates;
  while (!list.empty()) certificates.push_back(list.prefixed(3));
  in.end();
  return certificates;
}

CertificateRequestFields read_certificate_request(Bytes body) {
  Fields in(body);
  CertificateRequestFields request = {in.prefixed(1), {}};
  Fields names(in.take(in.number(2)));
  while (!names.empty()) request.names.push_back(names.prefixed(2));
  in.end();
  return request;
}

std::vector<ByteVector> read_proxy_list(Bytes body) {
  Fields in(body);
  Fields list(take_der(in, DER_SEQUENCE));
  Fields items(take_der(list, DER_SEQUENCE));
  std::vector<ByteVector> certificates;
  while (!items.empty()) {
    Fields item(take_der(items, DER_SEQUENCE));
    certificates.push_back(to_vector(take_der(item, DER_OCTET_STRING)));
    item.end();
  }
  list.end();
  in.end();
  return certificates;
}

std::vector<ByteVector> read_key_exchange_recipients(Bytes body) {
  Fields in(body);
  Fields transports(take_der(in, DER_SEQUENCE));
  take_der(transports, DER_SEQUENCE);  // the server's
  in.end();
  std::vector<ByteVector> certificates;
  if (transports.empty()) return certificates;
  Fields recipients(take_der(transports, DER_SEQUENCE));
  transports.end();
  while (!recipients.empty()) {
    Fields recipient(take_der(recipients, DER_SEQUENCE));
    take_der(recipient, DER_SEQUENCE);
    certificates.push_back(to_vector(take_der(recipient, DER_OCTET_STRING)));
    recipient.end();
  }
  return certificates;
}
