// What the system's DER structures have in common. Their records list the members in wire order unless they
// say otherwise; [n] is an implicit tag, and an optional member that is absent is null.
#pragma once

#include "TesselAsn/codec.h"

// The elements that follow the known members of an open structure. They are kept and written back, so that
// a file survives a version that does not know them. Null if there are none.
using AsnTail = STACK_OF(ASN1_TYPE);

// The four operations of a structure: asn_STEM_i2d, _d2i, _new and _free, also behind Asn<Record>.
//
// An encoder returns 0 for a null record and for one that has no encoding. A decoder also takes indefinite
// lengths. When it fails, a record of the caller stays the caller's, fit only to be decoded into again or
// freed, and the thread's error queue holds one entry with the reason and the offset.
#define ASN_DECLARE_STRUCTURE(Record, stem)                                          \
  int asn_##stem##_i2d(const Record* record, uint8_t** cursor);                      \
  Record* asn_##stem##_d2i(Record** record, const uint8_t** cursor, long available); \
  Record* asn_##stem##_new();                                                        \
  void asn_##stem##_free(Record* record);                                            \
  ASN_BIND_CODEC(Record, asn_##stem##_i2d, asn_##stem##_d2i, asn_##stem##_new, asn_##stem##_free)
