// A GOST public key in its two forms: as a certificate holds it, and as the provider's "MAG1" blob.
// The provider library shares this code, so it allocates nothing and does without the ASN.1 library.
#pragma once

#include "support/byte_stream.h"
#include "support/provider.h"

// Room for the blob of any key that the provider could accept.
using PublicKeyBlobBuffer = std::array<uint8_t, 512>;

// The DER of a key's GostPublicKeyParams. A certificate without parameters means the default sets.
Bytes tls_pubkey_parameters(const CERT_PUBLIC_KEY_INFO& info);

// Appends the PUBLICKEYBLOB. The key's algorithm must be registered with the platform (NTE_BAD_ALGID).
// Malformed key bits or parameters, and a blob that does not fit, fail with NTE_NO_MEMORY.
bool tls_pubkey_info_to_blob(const CERT_PUBLIC_KEY_INFO& info, ByteWriter& blob);

// The way back. `parameters` points into the blob; the DER OCTET STRING of the key is appended to `key_bits`.
// A blob shorter than it says fails with NTE_BAD_DATA.
bool tls_pubkey_blob_to_info(Bytes blob, ALG_ID& algorithm, Bytes& parameters, ByteWriter& key_bits);
