// The names of the authorities whose certificates a server asks its clients for.
#pragma once

#include "TesselAsn/stack.h"
#include "support/byte_stream.h"
#include "tls/certificates.h"

// The GOST authorities that may certify servers, each once: those in the server's own chain, in the local
// machine's "ROOT" and in the caller's store of roots. The chain and that store may be null.
AsnNameStack tls_issuer_list_make(const CERT_CHAIN_CONTEXT* own_chain, HCERTSTORE caller_roots);

// A CertificateRequest gives the list a 16-bit length.
constexpr size_t MAX_ISSUER_LIST_SIZE = 0xFFFF;

// As a CertificateRequest holds them: each name's DER behind a 16-bit length. A name that would take the list
// past its limit is left out, and those that still fit follow it.
bool tls_issuer_list_write(ByteWriter& out, const AsnNameStack& list);
SECURITY_STATUS tls_issuer_list_read(Bytes names, AsnNameStack& list);

// Calls `visit(const X509_NAME&)` in list order.
template <class Visit>
void tls_issuer_list_walk(const AsnNameStack& list, Visit visit) {
  for (int index = 0; index < sk_X509_NAME_num(list.get()); ++index) {
    visit(*sk_X509_NAME_value(list.get(), index));
  }
}
