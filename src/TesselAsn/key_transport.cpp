#include "TesselAsn/key_transport.h"

#include "TesselAsn/templates.h"

// clang-format off
ASN_DEFINE_STRUCTURE(GostTransportParams, gost_transport_params,
    ASN1_SIMPLE(GostTransportParams, encryptionParamSet, ASN1_OBJECT),
    ASN1_IMP_OPT(GostTransportParams, ephemeralPublicKey, AsnPublicKey, 0),
    ASN1_SIMPLE(GostTransportParams, ukm, ASN1_OCTET_STRING))

ASN_DEFINE_STRUCTURE(GostKeyTransport, gost_key_transport,
    ASN1_SIMPLE(GostKeyTransport, sessionEncryptedKey, GostEncryptedKey),
    ASN1_IMP_OPT(GostKeyTransport, transportParameters, GostTransportParams, 0))

ASN_DEFINE_STRUCTURE(RecipientKeyTransport, recipient_key_transport,
    ASN1_SIMPLE(RecipientKeyTransport, keyTransport, GostKeyTransport),
    ASN1_SIMPLE(RecipientKeyTransport, recipientCertificate, ASN1_OCTET_STRING))
ASN_DEFINE_STACK(RecipientKeyTransport, recipient_key_transport)

ASN_DEFINE_STRUCTURE(EncodedCertificate, encoded_certificate,
    ASN1_SIMPLE(EncodedCertificate, certificate, ASN1_OCTET_STRING))
ASN_DEFINE_STACK(EncodedCertificate, encoded_certificate)

ASN_DEFINE_STRUCTURE(EncodedCertificateList, encoded_certificate_list,
    ASN1_SEQUENCE_OF(EncodedCertificateList, certificates, EncodedCertificate))

ASN_DEFINE_ALL_BUT_ENCODER(MultiKeyTransport, multi_key_transport,
    ASN1_SIMPLE(MultiKeyTransport, keyTransport, GostKeyTransport),
    ASN1_SEQUENCE_OF_OPT(MultiKeyTransport, recipients, RecipientKeyTransport))
// clang-format on

int asn_multi_key_transport_i2d(const MultiKeyTransport* record, uint8_t** cursor) {
  if (!record) return 0;
  MultiKeyTransport written = *record;
  if (asn_recipient_key_transport_stack_num(written.recipients) == 0) written.recipients = nullptr;
  return asn_structure_i2d(&written, cursor, MultiKeyTransport_it());
}
