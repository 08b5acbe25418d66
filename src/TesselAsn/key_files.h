// The files of a key container. The codecs take strings of any length; the readers of the files check them.
// New records have their required members, empty, and no others.
#pragma once

#include "TesselAsn/gost_params.h"

// masks.key and masks2.key.
struct MasksKeyFile {
  ASN1_OCTET_STRING* mask;
  ASN1_OCTET_STRING* salt;
  ASN1_OCTET_STRING* mac;
  AsnTail* trailing;
};
ASN_DECLARE_STRUCTURE(MasksKeyFile, masks_key_file);

// primary.key and primary2.key.
struct PrimaryKeyFile {
  ASN1_OCTET_STRING* key;
  ASN1_OCTET_STRING* mac;
  AsnTail* trailing;
};
ASN_DECLARE_STRUCTURE(PrimaryKeyFile, primary_key_file);

// One key slot. Flags are named bits, as ASN1_BIT_STRING_get_bit and _set_bit number them.
struct ContainerKeyInfo {
  ASN1_BIT_STRING* flags;
  X509_ALGOR* algorithm;  // [0], optional
};
ASN_DECLARE_STRUCTURE(ContainerKeyInfo, container_key_info);

// Never made here, only carried along.
struct ContainerHeaderExtra {
  ASN1_INTEGER* number1;
  ASN1_INTEGER* number2;
  ASN1_INTEGER* number3;
  ASN1_OCTET_STRING* octets1;
  ASN1_OCTET_STRING* octets2;
};
ASN_DECLARE_STRUCTURE(ContainerHeaderExtra, container_header_extra);

// An optional member is recognised only in its own place. Out of order it is part of the tail.
struct ContainerHeader {
  X509_ALGOR* algorithm;  // [0], optional
  ASN1_IA5STRING* name;
  ASN1_BIT_STRING* flags;
  ContainerKeyInfo* primaryKeyInfo;
  ContainerHeaderExtra* extra;         // [1], optional
  ASN1_OCTET_STRING* passwordCheck;    // [2], optional
  GostEncryptedKey* wrappedKey;        // [3], optional: the second key, under the first
  ContainerKeyInfo* secondaryKeyInfo;  // [4], optional
  ASN1_OCTET_STRING* certificate1;     // [5], optional
  ASN1_OCTET_STRING* certificate2;     // [6], optional
  AsnTail* trailing;
};
ASN_DECLARE_STRUCTURE(ContainerHeader, container_header);

// header.key.
struct HeaderKeyFile {
  ContainerHeader* header;
  ASN1_OCTET_STRING* mac;  // over the DER of `header`
  AsnTail* trailing;
};
ASN_DECLARE_STRUCTURE(HeaderKeyFile, header_key_file);
