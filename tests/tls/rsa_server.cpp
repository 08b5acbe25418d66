// An ordinary TLS server with an RSA certificate, on OpenSSL: Wine's own TLS provider has no server side.
// It prints its loopback port, and sends back whatever one client says.
#include <array>
#include <cstdio>

#include "examples/common/loopback.h"
#include "support/bytes.h"
#include "support/owned.h"

// After the platform's headers, some of whose macros it removes.
#include <openssl/ssl.h>

namespace {

Owned<SSL, SSL_free> new_server() {
  const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  const Owned<X509, X509_free> certificate(X509_new());
  const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
  X509* self_signed = certificate.get();
  expect(key && certificate && context && X509_set_pubkey(self_signed, key.get()) &&
             X509_NAME_add_entry_by_txt(X509_get_subject_name(self_signed), "CN", MBSTRING_ASC,
                                        text_bytes("server.test").data(), -1, -1, 0) &&
             X509_set_issuer_name(self_signed, X509_get_subject_name(self_signed)) &&
             X509_gmtime_adj(X509_getm_notBefore(self_signed), 0) &&
             X509_gmtime_adj(X509_getm_notAfter(self_signed), 3600) &&
             X509_sign(self_signed, key.get(), EVP_sha256()) &&
             SSL_CTX_use_cert_and_key(context.get(), self_signed, key.get(), nullptr, true) &&
             SSL_CTX_set_cipher_list(context.get(), "AES128-SHA"),
         "the server has its certificate");
  Owned<SSL, SSL_free> server(SSL_new(context.get()));
  SSL_set_bio(server.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(server.get());
  return server;
}

}  // namespace

int main() {
  const auto server = new_server();
  const Socket listener = loopback_listen();
  std::printf("%u\n", loopback_port(listener));
  std::fflush(stdout);

  const Socket client = loopback_accept(listener);
  std::array<char, 4096> buffer;
  for (int count; (count = recv(client, buffer.data(), buffer.size(), 0)) > 0;) {
    BIO_write(SSL_get_rbio(server.get()), buffer.data(), count);
    while ((count = SSL_read(server.get(), buffer.data(), buffer.size())) > 0) {
      SSL_write(server.get(), buffer.data(), count);
    }
    while ((count = BIO_read(SSL_get_wbio(server.get()), buffer.data(), buffer.size())) > 0) {
      send(client, buffer.data(), count, 0);
    }
  }
}
