#include "bench/handshakes.h"

void bench_connect(SspiEnd& client, SspiEnd& server) {
  client.start();
  sspi_exchange(client, server);
  bench_require(client.connected() && server.connected(), "a handshake");
}

void handshake_rows(SspiCredential& server_credential, WorkReport report) {
  const CERT_CONTEXT* certificate = tls_cast().signing_client.get();
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, certificate);
  const auto handshake = [&](ULONG requests, bool resumed) {
    // Freeing any handle to a credential empties its cache.
    if (!resumed) const SspiCredential another_handle(SECPKG_CRED_OUTBOUND, certificate);
    SspiEnd client(client_credential, SERVER_NAME);
    SspiEnd server(server_credential, requests);
    bench_connect(client, server);
  };
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"full handshakes", [&] { handshake(0, false); }},
      {"full handshakes with a signing client", [&] { handshake(ASC_REQ_MUTUAL_AUTH, false); }},
      {"resumed handshakes", [&] { handshake(0, true); }},
  };
  for (const auto& [name, work] : rows) {
    bench_frequency(name, work);
    if (report) report(work);
  }
}
