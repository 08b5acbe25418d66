#include "TesselAsn/generic_structures.h"

#include "TesselAsn/templates.h"

// clang-format off
ASN_DEFINE_STRUCTURE(TaggedIntegerTriple, tagged_integer_triple,
    ASN1_IMP_OPT(TaggedIntegerTriple, first, ASN1_INTEGER, 0),
    ASN1_IMP_OPT(TaggedIntegerTriple, second, ASN1_INTEGER, 1),
    ASN1_IMP_OPT(TaggedIntegerTriple, third, ASN1_INTEGER, 2))

ASN_DEFINE_STRUCTURE(IntegerPair, integer_pair,
    ASN1_SIMPLE(IntegerPair, first, ASN1_INTEGER),
    ASN1_SIMPLE(IntegerPair, second, ASN1_INTEGER))

ASN_DEFINE_STRUCTURE(IntegerQuadruple, integer_quadruple,
    ASN1_SIMPLE(IntegerQuadruple, first, ASN1_INTEGER),
    ASN1_SIMPLE(IntegerQuadruple, second, ASN1_INTEGER),
    ASN1_SIMPLE(IntegerQuadruple, third, ASN1_INTEGER),
    ASN1_SIMPLE(IntegerQuadruple, fourth, ASN1_INTEGER))

ASN_DEFINE_STRUCTURE(OctetsAndAlgorithm, octets_and_algorithm,
    ASN1_IMP_OPT(OctetsAndAlgorithm, octets, ASN1_OCTET_STRING, 0),
    ASN1_IMP_OPT(OctetsAndAlgorithm, algorithm, X509_ALGOR, 2))

ASN_DEFINE_STRUCTURE(TaggedOctetsPair, tagged_octets_pair,
    ASN1_IMP_OPT(TaggedOctetsPair, first, ASN1_OCTET_STRING, 0),
    ASN1_IMP_OPT(TaggedOctetsPair, second, ASN1_OCTET_STRING, 1))

ASN_DEFINE_STRUCTURE(TaggedObjectId, tagged_object_id,
    ASN1_IMP_OPT(TaggedObjectId, object, ASN1_OBJECT, 0))

ASN_DEFINE_STRUCTURE(KeyIdentification, key_identification,
    ASN1_IMP_OPT(KeyIdentification, publicKey, AsnPublicKey, 0),
    ASN1_IMP_OPT(KeyIdentification, keyBits, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(KeyIdentification, issuerAndSerial, PKCS7_ISSUER_AND_SERIAL, 2))
// clang-format on
