// A GOST certificate as the record of the platform's SslCrackCertificate, which cannot read it.
#pragma once

#include "tls/ssp_types.h"

// The record, its two names and its key are four blocks of the process heap, as the platform frees them.
X509Certificate* ssp_crack_certificate(const CERT_CONTEXT& certificate);
