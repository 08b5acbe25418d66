// The certificates that TLS tests have in common. They are made at the first use, with whichever provider is
// registered, and their root is trusted from then on.
#pragma once

#include "examples/common/certificates.h"
#include "examples/common/sspi.h"

inline constexpr char SERVER_NAME[] = "server.test";
inline constexpr char PROXY_USAGE[] = "1.2.643.2.2.34.1";

// Sets the machine up for certificates with the in-process provider. That restarts the program, so it comes
// first.
void restart_with_inprocess_csp();

struct TlsCast {
  Certificate root;            // "Root"
  Certificate server;          // SERVER_NAME
  Certificate static_client;   // "Static": an exchange key, which can meet the server's
  Certificate signing_client;  // "Signing": a signature key
  Certificate proxy;           // "Proxy"
};

const TlsCast& tls_cast();

// To the end of the scope the user allows proxies, and credentials that are acquired find this one installed.
class InstalledProxy {
 public:
  explicit InstalledProxy(const CERT_CONTEXT& proxy);
  ~InstalledProxy();

 private:
  StoredCertificate stored_;
};

// Sets "NoProxies".
void allow_proxies(bool allowed);

// Whether a message from each end arrives at the other unchanged.
bool exchange_data(SspiEnd& a, SspiEnd& b, size_t piece = SIZE_MAX);
