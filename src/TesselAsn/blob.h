// Between the codecs and the platform's ways: blobs, the two-call protocol, algorithm identifiers.
#pragma once

#include <array>
#include <optional>

#include "TesselAsn/codec.h"
#include "support/size_query.h"

// Bytes that are DER already. As an object to encode, they stand for themselves.
int blob_counted_i2d(const CRYPT_DATA_BLOB* der, uint8_t** cursor);

template <>
struct AsnCodec<CRYPT_DATA_BLOB> {
  static constexpr AsnI2dFn<CRYPT_DATA_BLOB> encode = blob_counted_i2d;
};

inline void blob_append(ByteWriter& out, Bytes bytes) { out.bytes(bytes); }

// The flat forms hold addresses, so they are good only where they were written. The writers return the
// address of what they wrote, or null if the writer was measuring or had no room.

const uint8_t* blob_bytes_put(ByteWriter& out, Bytes bytes);
// A CRYPT_DATA_BLOB that points to the bytes right behind it. It may be unaligned.
const uint8_t* blob_counted_put(ByteWriter& out, Bytes bytes);

// The addresses of six counted buffers, and then the buffers.
using BlobRecord6 = std::array<Bytes, 6>;
const uint8_t* blob_flatten_record6(ByteWriter& out, const BlobRecord6& record);
Bytes blob_record6_field(Bytes flat, size_t index);

// A terminated text in the ASN.1 code's memory.
void blob_free(void* block);
using BlobWideText = Owned<wchar_t, blob_free>;

// From the ANSI code page; an empty text fails. The byte length leaves out the terminator.
BlobWideText blob_ansi_to_utf16(std::string_view text, size_t& byte_length);

// The library's base type of a public-key type: RSA, DH or DSA, else 0.
int blob_pkey_type(int type);

// Writes a record of the caller's design with the object's bytes behind it.
template <class T>
using AsnFlattenFn = void (*)(ByteWriter& out, const T& object);
// Makes the object that stands for `input`.
template <class T, class Input>
using AsnConvertFn = Asn<T> (*)(const Input& input);

// Decodes `encoded`, or without it makes an object with its defaults; CRYPT_E_ASN1_ERROR if that fails. The
// result of the query is the flat form, or without `flatten` the object's address, which makes the receiver
// its owner. Otherwise the object goes to `holder`, if there is one.
template <class T>
bool blob_decode_object(std::type_identity_t<AsnFlattenFn<T>> flatten, std::optional<Bytes> encoded,
                        SizeQuery query, Asn<T>* holder) {
  Asn<T> object = encoded ? asn_decode<T>(*encoded) : asn_new<T>();
  if (!object) return fail(CRYPT_E_ASN1_ERROR);

  ByteWriter measure;
  if (flatten) flatten(measure, *object);
  const bool answered = size_query_fill(query, flatten ? measure.size() : sizeof(T*), [&](MutableBytes room) {
    ByteWriter out(room);
    if (flatten) {
      flatten(out, *object);
    } else {
      out.record(reinterpret_cast<uintptr_t>(object.release()));
    }
    return true;
  });
  if (answered && object && holder) *holder = std::move(object);
  return answered;
}

// The DER as the result of a query; CRYPT_E_ASN1_ERROR if there is no object or it has no encoding.
template <class T>
bool blob_encode_object(const T* object, SizeQuery query) {
  const size_t size = object ? asn_size(*object) : 0;
  if (size == 0) return fail(CRYPT_E_ASN1_ERROR);
  return size_query_fill(query, size, [&](MutableBytes room) -> bool {
    ByteWriter out(room);
    if (!asn_write(out, *object)) return fail(CRYPT_E_ASN1_ERROR);
    return true;
  });
}

template <class T, class Input>
bool blob_encode_object(AsnConvertFn<T, Input> convert, const Input& input, SizeQuery query) {
  return blob_encode_object(convert(input).get(), query);
}

// An identifier whose parameters are the given string, as a value of the given type.
Asn<X509_ALGOR> blob_algid_adopt(const char* dotted_oid, Asn<ASN1_STRING> parameters, int type);

// An identifier whose parameters are the DER of a structure, or a CRYPT_DATA_BLOB of DER.
template <class T>
Asn<X509_ALGOR> blob_algid_new(const char* dotted_oid, const T& parameters, int type = V_ASN1_SEQUENCE) {
  return blob_algid_adopt(dotted_oid, asn_encode(parameters), type);
}

// Appends only the parameters of that identifier, as key blobs hold them.
template <class T>
bool blob_algid_params_put(ByteWriter& out, const char* dotted_oid, const T& parameters,
                           int type = V_ASN1_SEQUENCE) {
  const Asn<X509_ALGOR> identifier = blob_algid_new(dotted_oid, parameters, type);
  return identifier && asn_write(out, *identifier->parameter);
}

// Takes such parameters off the front of the input.
template <class T>
Asn<T> blob_algid_params_decode(ByteReader& in) {
  return asn_read<T>(in);
}
