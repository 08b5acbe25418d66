// The bodies of the TLS key exchange messages. New records have their required members, and no others.
#pragma once

#include "TesselAsn/gost_params.h"
#include "TesselAsn/stack.h"

struct GostTransportParams {
  ASN1_OBJECT* encryptionParamSet;
  X509_PUBKEY* ephemeralPublicKey;  // [0], optional
  ASN1_OCTET_STRING* ukm;
};
ASN_DECLARE_STRUCTURE(GostTransportParams, gost_transport_params);

// The ClientKeyExchange for one recipient.
struct GostKeyTransport {
  GostEncryptedKey* sessionEncryptedKey;
  GostTransportParams* transportParameters;  // [0], optional
};
ASN_DECLARE_STRUCTURE(GostKeyTransport, gost_key_transport);

struct RecipientKeyTransport {
  GostKeyTransport* keyTransport;
  ASN1_OCTET_STRING* recipientCertificate;  // its DER
};
ASN_DECLARE_STRUCTURE(RecipientKeyTransport, recipient_key_transport);
ASN_DECLARE_STACK(RecipientKeyTransport, recipient_key_transport);

// The ClientKeyExchange for the server and its proxies.
struct MultiKeyTransport {
  GostKeyTransport* keyTransport;          // for the server
  RecipientKeyTransportStack* recipients;  // optional; an empty list is left out too
};
ASN_DECLARE_STRUCTURE(MultiKeyTransport, multi_key_transport);

struct EncodedCertificate {
  ASN1_OCTET_STRING* certificate;  // its DER
};
ASN_DECLARE_STRUCTURE(EncodedCertificate, encoded_certificate);
ASN_DECLARE_STACK(EncodedCertificate, encoded_certificate);

// The ServerKeyExchange: the certificates of the proxies.
struct EncodedCertificateList {
  EncodedCertificateStack* certificates;  // decoding into a record appends to them
};
ASN_DECLARE_STRUCTURE(EncodedCertificateList, encoded_certificate_list);
