#include "tests/tls/wire.h"

#include <algorithm>

#include "support/byte_stream.h"

namespace wire {
namespace {

// Returns the contents, and leaves `rest` behind the element.
Bytes take_element(Bytes& rest) {
  ByteReader in(rest);
  uint8_t length = 0;
  Bytes contents;
  expect(in.skip(1) && in.u8(length) &&
             (length == 0x82   ? in.u16_prefixed(contents)
              : length == 0x81 ? in.u8_prefixed(contents)
                               : in.view(length, contents)),
         "there is a DER element");
  rest = in.rest();
  return contents;
}

// Returns the records behind the handshake records at the front, and appends the bodies of those to `stream`.
Bytes take_handshake_records(Bytes records, ByteVector& stream) {
  ByteReader in(records);
  for (ByteReader ahead = in; !ahead.empty(); in = ahead) {
    uint8_t content = 0;
    Bytes body;
    if (!ahead.u8(content) || content != HANDSHAKE || !ahead.skip(2) || !ahead.u16_prefixed(body)) break;
    stream = std::move(stream) + body;
  }
  return in.rest();
}

}  // namespace

ByteVector prefixed(size_t width, Bytes bytes) {
  ByteVector length;
  while (width-- > 0) length.push_back(static_cast<uint8_t>(bytes.size() >> 8 * width));
  return length + bytes;
}

ByteVector record(Content content, Bytes body) { return ByteVector{content, 3, 1} + prefixed(2, body); }
ByteVector message(Type type, Bytes body) { return ByteVector{type} + prefixed(3, body); }
Unit unit(Type type, Bytes body) { return {type, record(HANDSHAKE, message(type, body))}; }

Unit long_unit(Type type, Bytes body) {
  const ByteVector whole = message(type, body);
  ByteVector records;
  for (Bytes rest = whole; !rest.empty(); rest = rest.subspan(std::min(rest.size(), MAX_FRAGMENT))) {
    records = std::move(records) + record(HANDSHAKE, rest.first(std::min(rest.size(), MAX_FRAGMENT)));
  }
  return {type, records};
}

Flight split(Bytes records) {
  Flight flight;
  bool sealed = false;
  for (ByteReader in(records); !in.empty();) {
    uint8_t content = 0;
    uint16_t version = 0;
    Bytes body;
    expect(in.u8(content) && in.u16(version) && version == 0x0301 && in.u16_prefixed(body),
           "there is a record");
    if (sealed || content != HANDSHAKE) {
      flight.push_back({sealed ? SEALED : CHANGE, record(static_cast<Content>(content), body)});
      sealed = true;
      continue;
    }
    for (ByteReader messages(body); !messages.empty();) {
      uint8_t type = 0;
      expect(messages.u8(type) && messages.u24_prefixed(body), "the record holds whole messages");
      flight.push_back(unit(static_cast<Type>(type), body));
    }
  }
  return flight;
}

ByteVector join(const Flight& flight) {
  ByteVector bytes;
  for (const Unit& each : flight) bytes = std::move(bytes) + each.bytes;
  return bytes;
}

ByteVector handshake_stream(Bytes records) {
  ByteVector stream;
  take_handshake_records(records, stream);
  return stream;
}

ByteVector refragment(Bytes records, const std::vector<size_t>& cuts) {
  ByteVector stream;
  const Bytes rest = take_handshake_records(records, stream);
  // In the version of the records that they came in.
  const auto fragment = [&, type_and_version = records.first(3)](size_t start, size_t end) {
    return to_vector(type_and_version) + prefixed(2, Bytes(stream).subspan(start, end - start));
  };
  ByteVector fragments;
  size_t start = 0;
  for (const size_t end : cuts) {
    expect(start < end && end < stream.size(), "the cuts fall inside the handshake, in order");
    fragments = std::move(fragments) + fragment(start, end);
    start = end;
  }
  return std::move(fragments) + fragment(start, stream.size()) + rest;
}

std::vector<Type> types(const Flight& flight) {
  std::vector<Type> list;
  for (const Unit& each : flight) list.push_back(each.type);
  return list;
}

Unit& find(Flight& flight, Type type) {
  const auto found = std::ranges::find(flight, type, &Unit::type);
  expect(found != flight.end(), "the flight has the message");
  return *found;
}

Unit client_hello(Bytes session_id, std::string_view suites_in_hex) {
  return unit(CLIENT_HELLO, from_hex("0301") + pattern(32) + prefixed(1, session_id) +
                                prefixed(2, from_hex(suites_in_hex)) + from_hex("0100"));
}

Bytes session_id_of(const Unit& hello) { return hello.body().subspan(35, hello.body()[34]); }
Bytes suite_of(const Unit& hello) { return hello.body().subspan(35 + hello.body()[34], 2); }

ByteVector der_of(const Certificate& certificate) {
  return to_vector({certificate->pbCertEncoded, certificate->cbCertEncoded});
}

Unit certificate_list(const std::vector<ByteVector>& certificates) {
  ByteVector list;
  for (const ByteVector& certificate : certificates) list = std::move(list) + prefixed(3, certificate);
  return unit(CERTIFICATE, prefixed(3, list));
}

ByteVector der(uint8_t tag, Bytes contents) {
  if (contents.size() < 0x80) return ByteVector{tag} + prefixed(1, contents);
  if (contents.size() < 0x100) return ByteVector{tag, 0x81} + prefixed(1, contents);
  return contents.size() < 0x10000 ? ByteVector{tag, 0x82} + prefixed(2, contents)
                                   : ByteVector{tag, 0x83} + prefixed(3, contents);
}

Bytes der_at(Bytes element, std::initializer_list<size_t> path) {
  Bytes contents = take_element(element);
  for (size_t index : path) {
    Bytes rest = contents;
    do contents = take_element(rest);
    while (index-- > 0);
  }
  return contents;
}

}  // namespace wire
