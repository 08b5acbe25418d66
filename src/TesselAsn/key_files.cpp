#include "TesselAsn/key_files.h"

#include "TesselAsn/templates.h"

// clang-format off
ASN_DEFINE_STRUCTURE(MasksKeyFile, masks_key_file,
    ASN1_SIMPLE(MasksKeyFile, mask, ASN1_OCTET_STRING),
    ASN1_SIMPLE(MasksKeyFile, salt, ASN1_OCTET_STRING),
    ASN1_SIMPLE(MasksKeyFile, mac, ASN1_OCTET_STRING),
    ASN_OPEN_TAIL(MasksKeyFile))

ASN_DEFINE_STRUCTURE(PrimaryKeyFile, primary_key_file,
    ASN1_SIMPLE(PrimaryKeyFile, key, ASN1_OCTET_STRING),
    ASN1_SIMPLE(PrimaryKeyFile, mac, ASN1_OCTET_STRING),
    ASN_OPEN_TAIL(PrimaryKeyFile))

ASN_DEFINE_STRUCTURE(ContainerKeyInfo, container_key_info,
    ASN1_SIMPLE(ContainerKeyInfo, flags, ASN1_BIT_STRING),
    ASN1_IMP_OPT(ContainerKeyInfo, algorithm, X509_ALGOR, 0))

ASN_DEFINE_STRUCTURE(ContainerHeaderExtra, container_header_extra,
    ASN1_SIMPLE(ContainerHeaderExtra, number1, ASN1_INTEGER),
    ASN1_SIMPLE(ContainerHeaderExtra, number2, ASN1_INTEGER),
    ASN1_SIMPLE(ContainerHeaderExtra, number3, ASN1_INTEGER),
    ASN1_SIMPLE(ContainerHeaderExtra, octets1, ASN1_OCTET_STRING),
    ASN1_SIMPLE(ContainerHeaderExtra, octets2, ASN1_OCTET_STRING))

ASN_DEFINE_STRUCTURE(ContainerHeader, container_header,
    ASN1_IMP_OPT(ContainerHeader, algorithm, X509_ALGOR, 0),
    ASN1_SIMPLE(ContainerHeader, name, ASN1_IA5STRING),
    ASN1_SIMPLE(ContainerHeader, flags, ASN1_BIT_STRING),
    ASN1_SIMPLE(ContainerHeader, primaryKeyInfo, ContainerKeyInfo),
    ASN1_IMP_OPT(ContainerHeader, extra, ContainerHeaderExtra, 1),
    ASN1_IMP_OPT(ContainerHeader, passwordCheck, ASN1_OCTET_STRING, 2),
    ASN1_IMP_OPT(ContainerHeader, wrappedKey, GostEncryptedKey, 3),
    ASN1_IMP_OPT(ContainerHeader, secondaryKeyInfo, ContainerKeyInfo, 4),
    ASN1_IMP_OPT(ContainerHeader, certificate1, ASN1_OCTET_STRING, 5),
    ASN1_IMP_OPT(ContainerHeader, certificate2, ASN1_OCTET_STRING, 6),
    ASN_OPEN_TAIL(ContainerHeader))

ASN_DEFINE_STRUCTURE(HeaderKeyFile, header_key_file,
    ASN1_SIMPLE(HeaderKeyFile, header, ContainerHeader),
    ASN1_SIMPLE(HeaderKeyFile, mac, ASN1_OCTET_STRING),
    ASN_OPEN_TAIL(HeaderKeyFile))
// clang-format on
