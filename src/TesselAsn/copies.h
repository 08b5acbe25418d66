// Deep copies of the library's structures. A member that is absent stays absent, and if any part cannot be
// copied there is no copy.
#pragma once

#include <openssl/buffer.h>

#include "TesselAsn/codec.h"

using AsnBuffer = Owned<BUF_MEM, BUF_MEM_free>;

Asn<ASN1_TYPE> asn_type_copy(const ASN1_TYPE& source);
Asn<X509_ALGOR> asn_algor_copy(const X509_ALGOR& source);
Asn<X509_ATTRIBUTE> asn_attribute_copy(const X509_ATTRIBUTE& source);
// Which set of a name the entry belongs to is not copied: the name that takes the copy decides that.
Asn<X509_NAME_ENTRY> asn_name_entry_copy(const X509_NAME_ENTRY& source);
Asn<X509_NAME> asn_name_copy(const X509_NAME& source);
Asn<X509_PUBKEY> asn_pubkey_copy(const X509_PUBKEY& source);
Asn<X509_VAL> asn_validity_copy(const X509_VAL& source);
AsnBuffer asn_buf_mem_copy(const BUF_MEM& source);
Asn<PKCS7_ISSUER_AND_SERIAL> asn_issuer_and_serial_copy(const PKCS7_ISSUER_AND_SERIAL& source);

// A list of the same order and comparator with a copy of each item, which the caller owns. Null items stay
// null. `release` frees the copies made so far if one fails.
OPENSSL_STACK* asn_stack_copy(const OPENSSL_STACK& list, OPENSSL_sk_copyfunc copy,
                              OPENSSL_sk_freefunc release);
