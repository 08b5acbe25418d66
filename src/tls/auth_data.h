// The forms in which a caller of AcquireCredentialsHandle names its certificate.
#pragma once

#include "tls/certificates.h"

// Null if the data is absent or names none. Its first word tells SCHANNEL_CRED, the older SCH_CRED and the
// still older SSL_CREDENTIAL_CERTIFICATE apart.
CertContext ssp_auth_data_certificate(const void* auth_data);

// The caller's own store of roots, which only the newest form can have.
HCERTSTORE ssp_auth_data_root_store(const void* auth_data);

// The oldest form wraps the certificate as the second of two elements in a SEQUENCE.
CertContext ssp_certificate_from_pair(Bytes encoded);
