// The TLS package over a provider in this process. A handshake is the work of both its ends, on one thread.
#include "bench/frame.h"
#include "tests/support/data.h"
#include "tests/support/inprocess.h"
#include "tests/support/tls_cast.h"

namespace {

constexpr size_t HEADER_SIZE = 5;
constexpr size_t DATA_SIZE = 16379;  // the most that a record takes

// Before the frame has printed anything.
const bool restarted = (restart_with_inprocess_csp(), true);

void report_calls(const std::function<void()>& work) {
  const size_t before = inprocess_calls();
  work();
  bench_report("  provider calls for one", static_cast<double>(inprocess_calls() - before), "calls");
}

void report_rate(const std::string& row, const std::function<void()>& work) {
  bench_frequency(row, work);
  report_calls(work);
}

void connect(SspiEnd& client, SspiEnd& server) {
  client.start();
  sspi_exchange(client, server);
  bench_require(client.connected() && server.connected(), "a handshake");
}

void handshake_rows(SspiCredential& server_credential) {
  const CERT_CONTEXT* certificate = tls_cast().signing_client.get();
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, certificate);
  const auto handshake = [&](ULONG requests, bool resumed) {
    // Freeing any handle to a credential empties its cache.
    if (!resumed) const SspiCredential another_handle(SECPKG_CRED_OUTBOUND, certificate);
    SspiEnd client(client_credential, SERVER_NAME);
    SspiEnd server(server_credential, requests);
    connect(client, server);
  };
  report_rate("full handshakes", [&] { handshake(0, false); });
  report_rate("full handshakes with a signing client", [&] { handshake(ASC_REQ_MUTUAL_AUTH, false); });
  report_rate("resumed handshakes", [&] { handshake(0, true); });
}

// The provider's cipher and MAC over the same bytes, with no record around them.
struct BareWork {
  CryptProvider provider = context_acquire(nullptr, CRYPT_VERIFYCONTEXT);
  CryptKey sending = key_generate(provider, ALGID_GOST_CIPHER);
  CryptKey receiving = key_generate(provider, ALGID_GOST_CIPHER);
  CryptHash mac;
  ByteVector data = pattern(DATA_SIZE);

  BareWork() {
    bench_require(CryptCreateHash(provider, ALGID_GOST_MAC, sending, 0, mac.put()), "CryptCreateHash");
  }

  void seal() {
    DWORD size = size_of(data);
    bench_require(CryptHashData(mac, data.data(), size, 0) &&
                      CryptEncrypt(sending, 0, FALSE, 0, data.data(), &size, size),
                  "encrypting");
  }

  void open() {
    DWORD size = size_of(data);
    bench_require(
        CryptDecrypt(receiving, 0, FALSE, 0, data.data(), &size) && CryptHashData(mac, data.data(), size, 0),
        "decrypting");
  }
};

void record_rows(SspiCredential& server_credential) {
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, tls_cast().static_client.get());
  SspiEnd client(client_credential, SERVER_NAME);
  SspiEnd server(server_credential);
  connect(client, server);

  ByteVector record = pattern(HEADER_SIZE + DATA_SIZE + GOST_MAC_SIZE);
  const auto seal = [&] {
    SecBuffer parts[] = {{HEADER_SIZE, SECBUFFER_STREAM_HEADER, record.data()},
                         {DATA_SIZE, SECBUFFER_DATA, &record[HEADER_SIZE]},
                         {GOST_MAC_SIZE, SECBUFFER_STREAM_TRAILER, &record[HEADER_SIZE + DATA_SIZE]}};
    SecBufferDesc message = {SECBUFFER_VERSION, std::size(parts), parts};
    bench_require(client.sspi.EncryptMessage(&client.context, 0, &message, 0) == SEC_E_OK, "EncryptMessage");
  };
  const auto seal_and_open = [&] {
    seal();
    SecBuffer parts[4] = {{size_of(record), SECBUFFER_DATA, record.data()}};
    SecBufferDesc message = {SECBUFFER_VERSION, std::size(parts), parts};
    bench_require(server.sspi.DecryptMessage(&server.context, &message, 0, nullptr) == SEC_E_OK,
                  "DecryptMessage");
  };

  BareWork bare;
  const auto bare_both_ways = [&] {
    bare.seal();
    bare.open();
  };
  bench_compare("16 KiB records, sealed and opened", {seal_and_open, DATA_SIZE},
                {"cipher+MAC", {bare_both_ways, DATA_SIZE}}, at_least(0.85));
  report_calls(seal_and_open);
  bench_compare("16 KiB records, sealed", {seal, DATA_SIZE},
                {"cipher+MAC", {[&] { bare.seal(); }, DATA_SIZE}}, at_least(0.85));
  report_calls(seal);
}

}  // namespace

void bench_rows() {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get());
  handshake_rows(server_credential);
  record_rows(server_credential);
}
