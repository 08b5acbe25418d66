// TLS as an application gets it: the package, nvcsp.dll and the installed key service, where every provider
// call is a call over RPC.
#include "bench/handshakes.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

// Before the frame has printed anything: the platform reads the registrations of the suite at start.
const bool restarted = (restart_after([] { install_suite(); }), true);

}  // namespace

void bench_rows() {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get());
  handshake_rows(server_credential);
}
