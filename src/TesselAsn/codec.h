// One way to own, decode and encode every ASN.1 type, the library's and the system's alike:
//
//   const Asn<MasksKeyFile> file = asn_decode<MasksKeyFile>(contents);
//   if (!file || asn_bytes(file->mask).size() < GOST_KEY_SIZE) return false;
//
// A member of a record is a plain pointer that the record owns. Nothing here sets the last error.
#pragma once

#include <algorithm>
#include <climits>

#include "TesselAsn/openssl.h"
#include "support/byte_stream.h"
#include "support/owned.h"

// Returns the length of the encoding, or less than 1 if there is none. With a cursor it writes the encoding
// there and advances the cursor.
template <class T>
using AsnI2dFn = int (*)(const T* object, uint8_t** cursor);
// Decodes into *object if there is one, else into a new object. Only success advances the cursor.
template <class T>
using AsnD2iFn = T* (*)(T** object, const uint8_t** cursor, long available);
template <class T>
using AsnNewFn = T* (*)();
template <class T>
using AsnFreeFn = void (*)(T* object);

// The four operations of a type.
template <class T>
struct AsnCodec;

#define ASN_BIND_CODEC(Type, i2d, d2i, new_object, free_object) \
  template <>                                                   \
  struct AsnCodec<Type> {                                       \
    static constexpr AsnI2dFn<Type> encode = i2d;               \
    static constexpr AsnD2iFn<Type> decode = d2i;               \
    static constexpr AsnNewFn<Type> construct = new_object;     \
    static constexpr AsnFreeFn<Type> release = free_object;     \
  }

// Decodes the structure only. The library's own decoder also searches its providers for the algorithm.
X509_PUBKEY* asn_pubkey_d2i(X509_PUBKEY** key, const uint8_t** cursor, long available);
// The undefined object, which is a constant.
ASN1_OBJECT* asn_object_undefined();

#define ASN_BIND_LIBRARY_CODEC(Type) ASN_BIND_CODEC(Type, i2d_##Type, d2i_##Type, Type##_new, Type##_free)

// All of the library's strings and integers are one type in C. As a codec it stands for OCTET STRING.
ASN_BIND_LIBRARY_CODEC(ASN1_OCTET_STRING);
ASN_BIND_LIBRARY_CODEC(ASN1_TYPE);
ASN_BIND_LIBRARY_CODEC(PKCS7_ISSUER_AND_SERIAL);
ASN_BIND_LIBRARY_CODEC(X509_ALGOR);
ASN_BIND_LIBRARY_CODEC(X509_ATTRIBUTE);
ASN_BIND_LIBRARY_CODEC(X509_NAME);
ASN_BIND_LIBRARY_CODEC(X509_NAME_ENTRY);
ASN_BIND_LIBRARY_CODEC(X509_VAL);
ASN_BIND_CODEC(ASN1_OBJECT, i2d_ASN1_OBJECT, d2i_ASN1_OBJECT, asn_object_undefined, ASN1_OBJECT_free);
ASN_BIND_CODEC(X509_PUBKEY, i2d_X509_PUBKEY, asn_pubkey_d2i, X509_PUBKEY_new, X509_PUBKEY_free);

// Owns a record or one of the library's objects.
template <class T>
using Asn = Owned<T, AsnCodec<T>::release>;

// With the defaults of the type.
template <class T>
Asn<T> asn_new() {
  return Asn<T>(AsnCodec<T>::construct());
}

// Puts `value` into a member and frees what was there. An empty `value` clears the member, and the result
// says whether there was one: if (!asn_set(params->encryptionParamSet, asn_object_new(oid))) return false;
template <class T>
bool asn_set(T*& member, std::type_identity_t<Asn<T>> value) {
  const Asn<T> old(member);
  member = value.release();
  return member != nullptr;
}

// The length of `input` as the decoders take it.
inline long asn_available(Bytes input) { return static_cast<long>(std::min<size_t>(input.size(), LONG_MAX)); }

// Takes one element off the front of the input; a failure consumes nothing.
template <class T>
Asn<T> asn_read(ByteReader& in) {
  const Bytes input = in.rest();
  const uint8_t* cursor = input.data();
  Asn<T> object(AsnCodec<T>::decode(nullptr, &cursor, asn_available(input)));
  if (object) in = ByteReader(input.subspan(static_cast<size_t>(cursor - input.data())));
  return object;
}

// Decodes the element that the input begins with and ignores what follows it.
template <class T>
Asn<T> asn_decode(Bytes input) {
  ByteReader in(input);
  return asn_read<T>(in);
}

// The length of the DER; 0 if the object has none, as when an identifier in it is still undefined.
template <class T>
size_t asn_size(const T& object) {
  return static_cast<size_t>(std::max(AsnCodec<T>::encode(&object, nullptr), 0));
}

// Appends the DER; false if the object has none. As always, the writer keeps track of whether it fitted.
template <class T>
bool asn_write(ByteWriter& out, const T& object) {
  const size_t size = asn_size(object);
  if (size == 0) return false;
  const MutableBytes room = out.reserve(size);
  uint8_t* cursor = room.data();
  return room.empty() || AsnCodec<T>::encode(&object, &cursor) > 0;
}

// An OCTET STRING of `size` zeros, and one with the given contents.
Asn<ASN1_STRING> asn_string_new(size_t size);
Asn<ASN1_STRING> asn_string_new(Bytes contents);

// The contents of a string of any type; empty for an absent one.
Bytes asn_bytes(const ASN1_STRING* string);
MutableBytes asn_mutable_bytes(ASN1_STRING* string);
// Replaces the contents. An absent member becomes an OCTET STRING; any other keeps its type.
bool asn_bytes_set(ASN1_STRING*& member, Bytes contents);

// The DER as the contents of a new string: asn_bytes(der.get()).
template <class T>
Asn<ASN1_STRING> asn_encode(const T& object) {
  Asn<ASN1_STRING> der = asn_string_new(asn_size(object));
  ByteWriter out(asn_mutable_bytes(der.get()));
  return der && asn_write(out, object) ? std::move(der) : nullptr;
}

// The identifier and length octets of an element.
struct AsnHeader {
  int tag;        // V_ASN1_SEQUENCE, ...
  int tag_class;  // V_ASN1_UNIVERSAL, ...
  bool constructed;
  bool indefinite;      // the contents end with end-of-contents octets, and content_size is 0
  size_t size;          // of these octets
  size_t content_size;  // at most LONG_MAX
};

// Reads the header that the input begins with. The contents need not be there.
bool asn_header_peek(Bytes input, AsnHeader& header);
