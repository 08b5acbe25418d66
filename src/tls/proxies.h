// Proxy certificates. With suite 0x0031 a client wraps the premaster secret for each proxy as well as for the
// server, so whoever holds a proxy's key can read the connection.
#pragma once

#include "tls/certificates.h"

// A proxy needs the user's consent ("NoProxies" is 0), a GOST key, the proxy usage and a good chain. One that
// a server has named must also come from the authority that signed `server`; for the others that is null.
bool tls_proxy_certificate_check(const CERT_CONTEXT& proxy, const CERT_CONTEXT* server);

// Adds the proxy unless the store holds it already.
void tls_proxy_add(HCERTSTORE proxies, const CERT_CONTEXT& proxy);

// A new store of those certificates in the local machine's "Proxies" that pass the check.
CertStore tls_local_proxies();
