// Defining a structure by an OpenSSL template. For the sources of this folder only.
//
// The library constructs, frees and encodes by the template, and decodes the members. Only the outermost
// SEQUENCE is walked here: the library would free a caller's record on failure, and tells no offset.
#pragma once

#include "TesselAsn/structure.h"

// After openssl.h, which the header above brings.
#include <openssl/asn1t.h>

// The item of an open tail, and that of an X509_PUBKEY as asn_pubkey_d2i decodes it.
DECLARE_ASN1_ITEM(AsnTail)
DECLARE_ASN1_ITEM(AsnPublicKey)
// Shared by the key files and the key transport.
DECLARE_ASN1_ITEM(GostEncryptedKey)

int asn_structure_i2d(const void* record, uint8_t** cursor, const ASN1_ITEM* item);
ASN1_VALUE* asn_structure_d2i(ASN1_VALUE** record, const uint8_t** cursor, long available,
                              const ASN1_ITEM* item);

int asn_list_i2d(const OPENSSL_STACK* list, uint8_t** cursor, const ASN1_ITEM* item, int tag);
OPENSSL_STACK* asn_list_d2i(OPENSSL_STACK** list, const uint8_t** cursor, long available,
                            const ASN1_ITEM* item, int tag);
// Makes the list if there is none. The list owns the value only if this succeeds.
bool asn_list_append(OPENSSL_STACK*& list, void* value);

// The arguments after the stem are the members in wire order.
#define ASN_DEFINE_ALL_BUT_ENCODER(Record, stem, ...)                                                 \
  ASN1_SEQUENCE(Record) = {__VA_ARGS__} ASN1_SEQUENCE_END(Record);                                    \
  Record* asn_##stem##_d2i(Record** record, const uint8_t** cursor, long available) {                 \
    return reinterpret_cast<Record*>(                                                                 \
        asn_structure_d2i(reinterpret_cast<ASN1_VALUE**>(record), cursor, available, Record##_it())); \
  }                                                                                                   \
  Record* asn_##stem##_new() { return reinterpret_cast<Record*>(ASN1_item_new(Record##_it())); }      \
  void asn_##stem##_free(Record* record) {                                                            \
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(record), Record##_it());                             \
  }

#define ASN_DEFINE_STRUCTURE(Record, stem, ...)                  \
  ASN_DEFINE_ALL_BUT_ENCODER(Record, stem, __VA_ARGS__)          \
  int asn_##stem##_i2d(const Record* record, uint8_t** cursor) { \
    return asn_structure_i2d(record, cursor, Record##_it());     \
  }

// The last member of an open structure.
#define ASN_OPEN_TAIL(Record) ASN1_OPT(Record, trailing, AsnTail)

#define ASN_DEFINE_STACK(Item, stem)                                                                         \
  int asn_##stem##_stack_i2d(const Item##Stack* list, uint8_t** cursor, int tag) {                           \
    return asn_list_i2d(reinterpret_cast<const OPENSSL_STACK*>(list), cursor, Item##_it(), tag);             \
  }                                                                                                          \
  Item##Stack* asn_##stem##_stack_d2i(Item##Stack** list, const uint8_t** cursor, long available, int tag) { \
    return reinterpret_cast<Item##Stack*>(                                                                   \
        asn_list_d2i(reinterpret_cast<OPENSSL_STACK**>(list), cursor, available, Item##_it(), tag));         \
  }                                                                                                          \
  bool asn_stack_append(Item##Stack*& list, Asn<Item> item) {                                                \
    return item && asn_list_append(reinterpret_cast<OPENSSL_STACK*&>(list), item.get()) && item.release();   \
  }
