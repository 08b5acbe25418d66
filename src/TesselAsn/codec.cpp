#include "TesselAsn/codec.h"

namespace {

constexpr uint8_t TAG_CLASS_BITS = V_ASN1_PRIVATE;
constexpr uint8_t LONG_TAG = V_ASN1_PRIMITIVE_TAG;
constexpr uint8_t MORE_OCTETS = 0x80;  // in a tag octet and in the first length octet

// Reads the number of a tag that did not fit into the identifier octet.
bool read_long_tag(ByteReader& in, int& tag) {
  tag = 0;
  for (uint8_t octet = MORE_OCTETS; octet & MORE_OCTETS;) {
    if (tag > INT_MAX >> 7 || !in.u8(octet)) return false;
    tag = tag << 7 | (octet & ~MORE_OCTETS);
  }
  return true;
}

bool read_long_length(ByteReader& in, size_t octets, size_t& length) {
  Bytes digits;
  if (!in.view(octets, digits)) return false;
  length = 0;
  for (const uint8_t digit : digits) {
    if (length > LONG_MAX >> 8) return false;
    length = length << 8 | digit;
  }
  return true;
}

}  // namespace

ASN1_OBJECT* asn_object_undefined() { return OBJ_nid2obj(NID_undef); }

Asn<ASN1_STRING> asn_string_new(size_t size) {
  Asn<ASN1_STRING> string = asn_new<ASN1_OCTET_STRING>();
  if (!string || size >= INT_MAX || !ASN1_STRING_set(string.get(), nullptr, static_cast<int>(size))) {
    return nullptr;
  }
  wipe(asn_mutable_bytes(string.get()));
  return string;
}

Asn<ASN1_STRING> asn_string_new(Bytes contents) {
  Asn<ASN1_STRING> string = asn_string_new(contents.size());
  if (string) copy_bytes(asn_mutable_bytes(string.get()), contents);
  return string;
}

Bytes asn_bytes(const ASN1_STRING* string) { return asn_mutable_bytes(const_cast<ASN1_STRING*>(string)); }

MutableBytes asn_mutable_bytes(ASN1_STRING* string) {
  return string ? MutableBytes(string->data, static_cast<size_t>(string->length)) : MutableBytes();
}

// The old contents are freed, and so wiped. The library would resize them and leave a copy behind.
bool asn_bytes_set(ASN1_STRING*& member, Bytes contents) {
  Asn<ASN1_STRING> string = asn_string_new(contents);
  if (!string) return false;
  if (!member) return asn_set(member, std::move(string));
  std::swap(member->data, string->data);
  std::swap(member->length, string->length);
  return true;
}

// ASN1_get_object cannot serve: it reports missing contents just as it reports a damaged header.
bool asn_header_peek(Bytes input, AsnHeader& header) {
  ByteReader in(input);
  uint8_t identifier = 0;
  if (!in.u8(identifier)) return false;
  header.tag = identifier & LONG_TAG;
  header.tag_class = identifier & TAG_CLASS_BITS;
  header.constructed = identifier & V_ASN1_CONSTRUCTED;
  if (header.tag == LONG_TAG && !read_long_tag(in, header.tag)) return false;

  uint8_t length = 0;
  if (!in.u8(length)) return false;
  header.indefinite = length == MORE_OCTETS;
  header.content_size = length;
  if (length >= MORE_OCTETS && !read_long_length(in, length - MORE_OCTETS, header.content_size)) return false;
  header.size = input.size() - in.rest().size();
  return header.constructed || !header.indefinite;
}
