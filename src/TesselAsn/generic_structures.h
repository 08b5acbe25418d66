// Small structures of general use, which no format of the system holds.
#pragma once

#include "TesselAsn/structure.h"

struct TaggedIntegerTriple {
  ASN1_INTEGER* first;   // [0], optional
  ASN1_INTEGER* second;  // [1], optional
  ASN1_INTEGER* third;   // [2], optional
};
ASN_DECLARE_STRUCTURE(TaggedIntegerTriple, tagged_integer_triple);

struct IntegerPair {
  ASN1_INTEGER* first;
  ASN1_INTEGER* second;
};
ASN_DECLARE_STRUCTURE(IntegerPair, integer_pair);

struct IntegerQuadruple {
  ASN1_INTEGER* first;
  ASN1_INTEGER* second;
  ASN1_INTEGER* third;
  ASN1_INTEGER* fourth;
};
ASN_DECLARE_STRUCTURE(IntegerQuadruple, integer_quadruple);

struct OctetsAndAlgorithm {
  ASN1_OCTET_STRING* octets;  // [0], optional
  X509_ALGOR* algorithm;      // [2], optional
};
ASN_DECLARE_STRUCTURE(OctetsAndAlgorithm, octets_and_algorithm);

struct TaggedOctetsPair {
  ASN1_OCTET_STRING* first;   // [0], optional
  ASN1_OCTET_STRING* second;  // [1], optional
};
ASN_DECLARE_STRUCTURE(TaggedOctetsPair, tagged_octets_pair);

struct TaggedObjectId {
  ASN1_OBJECT* object;  // [0], optional
};
ASN_DECLARE_STRUCTURE(TaggedObjectId, tagged_object_id);

struct KeyIdentification {
  X509_PUBKEY* publicKey;                    // [0], optional
  ASN1_BIT_STRING* keyBits;                  // [1], optional
  PKCS7_ISSUER_AND_SERIAL* issuerAndSerial;  // [2], optional
};
ASN_DECLARE_STRUCTURE(KeyIdentification, key_identification);
