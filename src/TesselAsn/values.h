// Making and reading the library's values: identifiers, public keys, texts, times and numbers.
#pragma once

#include <array>
#include <cstdint>

#include "TesselAsn/codec.h"

// A dotted object identifier, terminated.
using OidText = std::array<char, 128>;

// Both use the dotted form only, never a name. A text that does not fit fails, as does the undefined object.
Asn<ASN1_OBJECT> asn_object_new(const char* dotted);
bool asn_object_text(const ASN1_OBJECT& object, OidText& dotted);

// The DER of the parameters if they are a SEQUENCE, else empty.
Bytes asn_algor_parameters(const X509_ALGOR& algorithm);

// `bits` are the whole octets of the key's BIT STRING.
Asn<X509_PUBKEY> asn_pubkey_new(Asn<X509_ALGOR> algorithm, Bytes bits);
const X509_ALGOR& asn_pubkey_algorithm(const X509_PUBKEY& key);
Bytes asn_pubkey_bits(const X509_PUBKEY& key);

// Store an ANSI text as a PrintableString and as a VisibleString, or as a BMPString if it is not all ASCII.
// A negative length means up to the terminator.
bool asn_directory_string_set(ASN1_STRING* string, const char* text, int length);
bool asn_display_text_set(ASN1_STRING* string, const char* text, int length);

// Sets the time, rounded down to a whole minute, and returns the string; null if a UTCTime cannot hold it.
ASN1_UTCTIME* asn_utctime_set_minute(ASN1_UTCTIME* string, int64_t seconds_since_1970);

// Between a string, whose numbers are big-endian, and the little-endian bytes of a GOST number.
bool asn_string_set_reversed(ASN1_STRING& string, Bytes little_endian);
bool asn_string_equals_reversed(const ASN1_STRING& string, Bytes little_endian);
void asn_string_put_reversed(ByteWriter& out, const ASN1_STRING& string);
