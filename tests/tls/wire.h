// TLS bytes, taken apart and put together without any of the package's code.
#pragma once

#include "examples/common/certificates.h"
#include "tests/support/data.h"

namespace wire {

enum Content : uint8_t { CIPHER_CHANGE = 20, ALERT = 21, HANDSHAKE = 22, DATA = 23 };

enum Type : uint8_t {
  HELLO_REQUEST = 0,
  CLIENT_HELLO = 1,
  SERVER_HELLO = 2,
  CERTIFICATE = 11,
  PROXY_LIST = 12,
  CERTIFICATE_REQUEST = 13,
  HELLO_DONE = 14,
  CERTIFICATE_VERIFY = 15,
  KEY_EXCHANGE = 16,
  FINISHED = 20,
  CHANGE = 0xFE,  // stands for a ChangeCipherSpec in lists of types
  SEALED = 0xFF,  // and this for a record under keys
};

constexpr size_t HEADER_SIZE = 5;
constexpr size_t MESSAGE_HEADER_SIZE = 4;
constexpr size_t MAX_FRAGMENT = 0x4000;

// `bytes` behind their big-endian length of that width.
ByteVector prefixed(size_t width, Bytes bytes);
ByteVector record(Content content, Bytes body);
ByteVector message(Type type, Bytes body);

// A handshake message, a ChangeCipherSpec or a sealed record, each as a record of its own.
struct Unit {
  Type type;
  ByteVector bytes;

  Bytes record_body() const { return Bytes(bytes).subspan(HEADER_SIZE); }
  Bytes body() const { return record_body().subspan(MESSAGE_HEADER_SIZE); }
};
using Flight = std::vector<Unit>;

Unit unit(Type type, Bytes body);
// The same in as many records as it takes. Only its bytes count.
Unit long_unit(Type type, Bytes body);
// What follows a ChangeCipherSpec is sealed.
Flight split(Bytes records);
ByteVector join(const Flight& flight);

// The bodies of the handshake records that `records` begin with, end to end.
ByteVector handshake_stream(Bytes records);
// Those bodies in new records that end at the offsets `cuts` into them and at their end, then the records
// that followed them.
ByteVector refragment(Bytes records, const std::vector<size_t>& cuts);
std::vector<Type> types(const Flight& flight);
// Throws if there is none.
Unit& find(Flight& flight, Type type);

// With a random of pattern(32).
Unit client_hello(Bytes session_id, std::string_view suites_in_hex);
Bytes session_id_of(const Unit& hello);
// Of a ServerHello.
Bytes suite_of(const Unit& hello);

ByteVector der_of(const Certificate& certificate);
// The Certificate message of suite 0x0031.
Unit certificate_list(const std::vector<ByteVector>& certificates);

// DER: an element with these contents, and the contents of the element that a path of child indexes leads to.
ByteVector der(uint8_t tag, Bytes contents);
Bytes der_at(Bytes element, std::initializer_list<size_t> path);

}  // namespace wire
