// The TLS package over a provider in this process, which counts its calls.
#include <cstdio>

#include "bench/handshakes.h"
#include "support/provider_operations.h"
#include "tests/support/data.h"
#include "tests/support/inprocess.h"
#include "tests/support/tls_cast.h"

namespace {

constexpr size_t HEADER_SIZE = 5;
constexpr size_t DATA_SIZE = 16379;  // the most that a record takes

// Before the frame has printed anything.
const bool restarted = (restart_with_inprocess_csp(), true);

#define CSP_ENTRY(name) #name,
constexpr const char* OPERATION_NAMES[] = {CSP_OPERATIONS(CSP_ENTRY)};
#undef CSP_ENTRY

// Calls of each operation: all of them, and those that the package made itself; the platform's crypto API and
// chain engine made the rest.
struct CallCounts {
  std::array<size_t, std::size(OPERATION_NAMES)> all;
  std::array<size_t, std::size(OPERATION_NAMES)> own;
};

CallCounts calls_so_far() {
  CallCounts counts;
  for (size_t i = 0; i < std::size(OPERATION_NAMES); ++i) {
    counts.all[i] = inprocess_calls(OPERATION_NAMES[i]);
    counts.own[i] = inprocess_package_calls(OPERATION_NAMES[i]);
  }
  return counts;
}

// The calls of one run of the work, by operation.
void report_calls(const std::function<void()>& work) {
  const CallCounts before = calls_so_far();
  work();
  const CallCounts after = calls_so_far();
  size_t all = 0;
  size_t own = 0;
  std::string by_operation;
  for (size_t i = 0; i < std::size(OPERATION_NAMES); ++i) {
    const size_t calls = after.all[i] - before.all[i];
    const size_t package_calls = after.own[i] - before.own[i];
    all += calls;
    own += package_calls;
    if (calls == 0) continue;
    const std::string_view name = std::string_view(OPERATION_NAMES[i]).substr(2);  // without "CP"
    by_operation +=
        "  " + std::string(name) + " " + std::to_string(calls) + "/" + std::to_string(package_calls);
  }
  bench_report("  provider calls for one", static_cast<double>(all), "calls");
  bench_report("  of which the package's own", static_cast<double>(own), "calls");
  std::printf("   by operation, all/own:%s\n", by_operation.c_str());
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
  bench_connect(client, server);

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
  handshake_rows(server_credential, report_calls);
  record_rows(server_credential);
}
