#include "TesselAsn/copies.h"

#include "TesselAsn/values.h"

namespace {

Asn<ASN1_OBJECT> object_copy(const ASN1_OBJECT& source) { return Asn<ASN1_OBJECT>(OBJ_dup(&source)); }
Asn<ASN1_STRING> string_copy(const ASN1_STRING& source) { return Asn<ASN1_STRING>(ASN1_STRING_dup(&source)); }

template <class T>
bool copy_member(T*& member, const T* source, Asn<T> (*copy)(const T&)) {
  return asn_set(member, source ? copy(*source) : nullptr) || !source;
}

// A BOOLEAN lies in the place of the pointer, and the library takes any pointer but null for true.
const void* value_of(const ASN1_TYPE& value) {
  if (value.type == V_ASN1_BOOLEAN) return value.value.boolean ? &value : nullptr;
  return value.type == V_ASN1_NULL ? nullptr : value.value.ptr;
}

}  // namespace

Asn<ASN1_TYPE> asn_type_copy(const ASN1_TYPE& source) {
  Asn<ASN1_TYPE> copy = asn_new<ASN1_TYPE>();
  return copy && ASN1_TYPE_set1(copy.get(), source.type, value_of(source)) ? std::move(copy) : nullptr;
}

Asn<X509_ALGOR> asn_algor_copy(const X509_ALGOR& source) {
  Asn<X509_ALGOR> copy = asn_new<X509_ALGOR>();
  const bool copied = copy && copy_member(copy->algorithm, source.algorithm, object_copy) &&
                      copy_member(copy->parameter, source.parameter, asn_type_copy);
  return copied ? std::move(copy) : nullptr;
}

Asn<X509_ATTRIBUTE> asn_attribute_copy(const X509_ATTRIBUTE& source) {
  constexpr int VALUE_IS_AN_OBJECT = -1;                             // in place of a length
  X509_ATTRIBUTE* attribute = const_cast<X509_ATTRIBUTE*>(&source);  // the accessors only read it
  Asn<X509_ATTRIBUTE> copy = asn_new<X509_ATTRIBUTE>();
  if (!copy || !X509_ATTRIBUTE_set1_object(copy.get(), X509_ATTRIBUTE_get0_object(attribute))) return nullptr;
  for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
    // The library adds a value only by its type, and takes some types for commands. So a NULL keeps the
    // place.
    const Asn<ASN1_TYPE> value = asn_type_copy(*X509_ATTRIBUTE_get0_type(attribute, i));
    if (!value || !X509_ATTRIBUTE_set1_data(copy.get(), V_ASN1_NULL, nullptr, VALUE_IS_AN_OBJECT)) {
      return nullptr;
    }
    std::swap(*X509_ATTRIBUTE_get0_type(copy.get(), i), *value);
  }
  return copy;
}

Asn<X509_NAME_ENTRY> asn_name_entry_copy(const X509_NAME_ENTRY& source) {
  Asn<X509_NAME_ENTRY> copy = asn_new<X509_NAME_ENTRY>();
  const bool copied =
      copy && X509_NAME_ENTRY_set_object(copy.get(), X509_NAME_ENTRY_get_object(&source)) &&
      ASN1_STRING_copy(X509_NAME_ENTRY_get_data(copy.get()), X509_NAME_ENTRY_get_data(&source));
  return copied ? std::move(copy) : nullptr;
}

Asn<X509_NAME> asn_name_copy(const X509_NAME& source) { return Asn<X509_NAME>(X509_NAME_dup(&source)); }

Asn<X509_PUBKEY> asn_pubkey_copy(const X509_PUBKEY& source) {
  return asn_pubkey_new(asn_algor_copy(asn_pubkey_algorithm(source)), asn_pubkey_bits(source));
}

Asn<X509_VAL> asn_validity_copy(const X509_VAL& source) {
  Asn<X509_VAL> copy = asn_new<X509_VAL>();
  const bool copied = copy && copy_member(copy->notBefore, source.notBefore, string_copy) &&
                      copy_member(copy->notAfter, source.notAfter, string_copy);
  return copied ? std::move(copy) : nullptr;
}

AsnBuffer asn_buf_mem_copy(const BUF_MEM& source) {
  AsnBuffer copy(BUF_MEM_new());
  if (!copy || BUF_MEM_grow(copy.get(), source.length) != source.length) return nullptr;
  std::copy_n(source.data, source.length, copy->data);
  return copy;
}

Asn<PKCS7_ISSUER_AND_SERIAL> asn_issuer_and_serial_copy(const PKCS7_ISSUER_AND_SERIAL& source) {
  Asn<PKCS7_ISSUER_AND_SERIAL> copy = asn_new<PKCS7_ISSUER_AND_SERIAL>();
  const bool copied = copy && copy_member(copy->issuer, source.issuer, asn_name_copy) &&
                      copy_member(copy->serial, source.serial, string_copy);
  return copied ? std::move(copy) : nullptr;
}

OPENSSL_STACK* asn_stack_copy(const OPENSSL_STACK& list, OPENSSL_sk_copyfunc copy,
                              OPENSSL_sk_freefunc release) {
  return OPENSSL_sk_deep_copy(&list, copy, release);
}
