// A TLS server and its client, on two threads that share nothing but a loopback socket. Both prove who they
// are with GOST certificates that are made on the spot.
#include <future>

#include "examples/common/certificates.h"
#include "examples/common/loopback.h"

namespace {

constexpr char HOST_NAME[] = "localhost";
constexpr std::string_view MESSAGE = "Pay the bearer 100";
constexpr int CONNECTIONS = 2;

// Sends back whatever arrives, until the client says that it has finished.
void serve_connection(SspiCredential& credential, const Socket& socket) {
  SspiEnd server(credential, ASC_REQ_MUTUAL_AUTH);
  sspi_talk(server, socket, [&] { return server.connected(); });
  // A client may decline to show a certificate, and only this attribute tells.
  expect(server.attributes & ASC_RET_MUTUAL_AUTH, "the client has proved a certificate");
  step("server: the client is %s", server.peer_name().c_str());

  while (!server.closed) {
    server.send(std::exchange(server.received, {}));
    sspi_talk(server, socket, [&] { return server.closed || !server.received.empty(); });
  }
}

void serve(SspiCredential& credential, const Socket& listener) {
  for (int served = 0; served < CONNECTIONS; ++served) {
    serve_connection(credential, loopback_accept(listener));
  }
}

// The package checks the server's chain and name before it reports a connection.
void call(SspiCredential& credential, uint16_t port) {
  const Socket socket = loopback_connect(port);
  SspiEnd client(credential, HOST_NAME);
  client.start();
  sspi_talk(client, socket, [&] { return client.connected(); });

  const Blob message(MESSAGE.begin(), MESSAGE.end());
  client.send(message);
  sspi_talk(client, socket, [&] { return client.received.size() >= message.size(); });
  expect(client.received == message, "the message comes back");
  step("client: the server is %s, and sent \"%s\" back", client.peer_name().c_str(), MESSAGE.data());

  client.shut_down();
  sspi_talk(client, socket, [] { return true; });
}

void echo_over_tls() {
  const TemporaryContainer authority_keys("authority");
  const TemporaryContainer server_keys("server");
  const TemporaryContainer client_keys("client");
  const Certificate authority = certificate_make_root(
      {.name = "Example authority", .container = authority_keys.name(), .key_spec = AT_SIGNATURE});
  const StoredCertificate trusted = certificate_store(*authority, L"ROOT");
  const Certificate server_certificate = certificate_issue(
      {.name = HOST_NAME, .container = server_keys.name(), .usages = {szOID_PKIX_KP_SERVER_AUTH}},
      *authority);
  const Certificate client_certificate = certificate_issue(
      {.name = "Alice", .container = client_keys.name(), .usages = {szOID_PKIX_KP_CLIENT_AUTH}}, *authority);
  step("made an authority, trusted while this runs, and certificates for a server and a client");

  SspiCredential server_credential(SECPKG_CRED_INBOUND, server_certificate.get());
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, client_certificate.get());
  std::future<void> server;
  const Socket listener = loopback_listen();  // closed first, which ends a server that waits in vain
  server = std::async(std::launch::async, [&] { serve(server_credential, listener); });

  // The second connection resumes the session of the first.
  for (int made = 0; made < CONNECTIONS; ++made) call(client_credential, loopback_port(listener));
  server.get();
  step("closed both connections with close_notify");
}

}  // namespace

int main() { return example_run("Talking TLS with GOST certificates", echo_over_tls); }
