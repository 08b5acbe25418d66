// Sealing and opening one record, in place and without allocating.
//
// The body is the plaintext and its 4-byte MAC, encrypted as the next piece of a stream that runs through all
// records of the direction. The MAC covers the sequence number, the header as it would be without the MAC,
// and the plaintext.
#pragma once

#include "tls/context.h"

inline size_t tls_mac_size(const TlsRecordKeys& keys) { return keys.cipher ? GOST_MAC_SIZE : 0; }

// Writes the header and, if there are keys, protects the data. `trailer` has the length tls_mac_size.
bool tls_seal_record(TlsRecordKeys& keys, ContentType type, MutableBytes header, MutableBytes data,
                     MutableBytes trailer);

enum class RecordVerdict { GOOD, TOO_SHORT, NOT_DECRYPTED, MAC_NOT_COMPUTED, MAC_DIFFERS };

// If there are keys, leaves the plaintext as the body of a good record, with its length in the header.
RecordVerdict tls_open_record(TlsRecordKeys& keys, TlsRecord& record);
