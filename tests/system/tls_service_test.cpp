// TLS as an application gets it: nvsecpkg.dll, nvcsp.dll and the installed key service.
#include <array>
#include <future>
#include <latch>
#include <optional>

#include <gmock/gmock.h>

#include "examples/common/loopback.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"
#include "tests/support/tls_cast.h"
#include "tests/tls/wire.h"

namespace {

using namespace wire;

struct ClientKind {
  const Certificate TlsCast::*certificate;
  bool late;  // begins without it, and so with the platform's hello and suite 0x0021
  const char* name;
};

constexpr ClientKind CLIENT_KINDS[] = {
    {nullptr, true, ""},
    {&TlsCast::static_client, false, "CN=Static"},
    {&TlsCast::signing_client, false, "CN=Signing"},
    {&TlsCast::signing_client, true, "CN=Signing"},
};

// Connects, and returns the length of what the server said first.
size_t connect(SspiCredential& server_credential, SspiCredential& first, SspiCredential& on_request,
               const ClientKind& kind, size_t piece) {
  SspiEnd server(server_credential, ASC_REQ_MUTUAL_AUTH);
  SspiEnd client(first, SERVER_NAME);
  client.on_certificate_request = &on_request;
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  const size_t first_flight = server.outgoing.size();
  sspi_exchange(client, server, piece);

  EXPECT_EQ(client.status, SEC_E_OK);
  EXPECT_EQ(server.status, SEC_E_OK);
  EXPECT_EQ(server.peer_name(), kind.name);
  EXPECT_EQ((server.attributes & ASC_RET_MUTUAL_AUTH) != 0, kind.certificate != nullptr);
  EXPECT_TRUE(exchange_data(client, server, piece));
  return first_flight;
}

TEST(TlsThroughTheService, EachKindOfClientConnectsAndThoseWithOurOwnHelloResume) {
  const InstalledProxy proxy(*tls_cast().proxy);
  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get());
  for (const ClientKind& kind : CLIENT_KINDS) {
    SCOPED_TRACE(testing::Message() << kind.name << ", late " << kind.late);
    SspiCredential client(SECPKG_CRED_OUTBOUND,
                          kind.certificate ? (tls_cast().*kind.certificate).get() : nullptr);
    if (kind.late) {
      SspiCredential anonymous(SECPKG_CRED_OUTBOUND, nullptr);  // a new one, with no session to resume
      connect(server, anonymous, kind.certificate ? client : anonymous, kind, 1);
      continue;
    }
    const size_t certificate_size = tls_cast().server->cbCertEncoded;
    EXPECT_GT(connect(server, client, client, kind, SIZE_MAX),
              certificate_size + tls_cast().proxy->cbCertEncoded);
    EXPECT_LT(connect(server, client, client, kind, 1), certificate_size);
  }
}

// Copies that differ from the certificate in their serial numbers, and so fail its signature.
std::vector<ByteVector> copies_of(const Certificate& certificate, size_t count) {
  const ByteVector original = der_of(certificate);
  const Bytes serial = der_at(original, {0, 1});
  const size_t last = static_cast<size_t>(serial.data() - original.data()) + serial.size() - 1;
  std::vector<ByteVector> copies(count, original);
  for (size_t i = 0; i < count; ++i) {
    copies[i][last] ^= static_cast<uint8_t>(i + 1);
    copies[i][last - 1] ^= static_cast<uint8_t>((i + 1) >> 8);
  }
  return copies;
}

// A client of our own hello, and so of suite 0x0031.
SspiCredential static_client() {
  return SspiCredential(SECPKG_CRED_OUTBOUND, tls_cast().static_client.get());
}

// What the server says to a client that answers its request for a certificate with these.
SECURITY_STATUS server_verdict(SspiCredential& server_credential, SspiCredential& client_credential,
                               const std::vector<ByteVector>& certificates) {
  SspiEnd server(server_credential, ASC_REQ_MUTUAL_AUTH);
  SspiEnd client(client_credential, SERVER_NAME);
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  client.receive(std::exchange(server.outgoing, {}));
  ByteVector list;
  for (const ByteVector& certificate : certificates) list = std::move(list) + prefixed(3, certificate);
  server.receive(long_unit(CERTIFICATE, prefixed(3, list)).bytes);
  return server.status;
}

// What the client says to a server that lists these proxies.
SECURITY_STATUS client_verdict(SspiCredential& server_credential, SspiCredential& client_credential,
                               const std::vector<ByteVector>& proxies) {
  SspiEnd server(server_credential);
  SspiEnd client(client_credential, SERVER_NAME);
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  Flight flight = split(server.outgoing);
  ByteVector items;
  for (const ByteVector& proxy : proxies) items = std::move(items) + der(0x30, der(0x04, proxy));
  flight.insert(flight.end() - 1, long_unit(PROXY_LIST, der(0x30, der(0x30, items))));
  client.receive(join(flight));
  return client.status;
}

// What the key service still lets this process hold: the hashes that one more context can make before the
// share of the process is used up.
size_t room_in_the_service() {
  const CryptProvider provider = context_acquire(nullptr, CRYPT_VERIFYCONTEXT);
  std::vector<CryptHash> hashes;
  for (CryptHash hash; CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, hash.put());) {
    hashes.push_back(std::move(hash));
  }
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
  return hashes.size();
}

// Freeing any handle to a credential empties its cache, and so ends the sessions that it holds.
void empty_cache(ULONG use, const CERT_CONTEXT* certificate) {
  const SspiCredential another(use, certificate);
}

constexpr ClientKind SIGNING_CLIENT = CLIENT_KINDS[2];

// The platform's chain engine takes a verification context for each signature that it checks, and under
// Wine never releases it.
TEST(TlsThroughTheService, DISABLED_HoldingsStayFlatInThisProcess) {
  const CERT_CONTEXT* certificate = (tls_cast().*SIGNING_CLIENT.certificate).get();
  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get());
  SspiCredential client(SECPKG_CRED_OUTBOUND, certificate);
  const auto room_after = [&](int handshakes) {
    for (int i = 0; i < handshakes; ++i) {
      empty_cache(SECPKG_CRED_OUTBOUND, certificate);
      connect(server, client, client, SIGNING_CLIENT, SIZE_MAX);
    }
    empty_cache(SECPKG_CRED_INBOUND, tls_cast().server.get());
    return room_in_the_service();
  };
  const size_t room = room_after(20);
  EXPECT_EQ(room_after(280), room);
}

// Peers that would have the chain engine check hundreds of signatures are refused before it starts; those
// that keep within the bounds leave nothing behind.
TEST(TlsThroughTheService, DISABLED_HostilePeersInThisProcess) {
  allow_proxies(true);  // so that listed proxies get as far as their chains
  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get());
  SspiCredential client = static_client();  // with no session to resume, as it never completes one
  ByteVector forged = der_of(tls_cast().signing_client);
  forged[forged.size() - 40] ^= 1;
  const auto forged_with = [&](size_t authorities) {
    std::vector<ByteVector> certificates = copies_of(tls_cast().root, authorities);  // the trusted one's name
    certificates.insert(certificates.begin(), forged);
    return certificates;
  };

  const std::vector<ByteVector> flood = forged_with(300);
  const std::vector<ByteVector> proxies = copies_of(tls_cast().proxy, 300);
  for (int round = 0; round < 8; ++round) {
    EXPECT_EQ(server_verdict(server, client, flood), SEC_E_ILLEGAL_MESSAGE);
    EXPECT_EQ(client_verdict(server, client, proxies), SEC_E_ILLEGAL_MESSAGE);
  }

  // Each of these has the chain engine check about twenty signatures. The share of a process would hold
  // fewer than a thousand of its contexts.
  const std::vector<ByteVector> bounded = forged_with(9);
  const size_t room = room_in_the_service();
  constexpr int SEVERAL_SHARES = 100;
  int refused = 0;
  for (int i = 0; i < SEVERAL_SHARES; ++i)
    refused += server_verdict(server, client, bounded) == TRUST_E_CERT_SIGNATURE;
  EXPECT_EQ(refused, SEVERAL_SHARES);
  EXPECT_EQ(room_in_the_service(), room);

  SspiCredential honest(SECPKG_CRED_OUTBOUND, (tls_cast().*SIGNING_CLIENT.certificate).get());
  connect(server, honest, honest, SIGNING_CLIENT, SIZE_MAX);
}

// Runs a round's end of a connection; what went wrong, or nothing.
std::string outcome(const std::function<void()>& round) {
  try {
    round();
    return {};
  } catch (const std::exception& fault) {
    return fault.what();
  }
}

// Echoes what arrives until the client has said that it has finished.
void echo(SspiEnd& server, SOCKET socket) {
  while (!server.closed) {
    server.send(std::exchange(server.received, {}));
    sspi_talk(server, socket, [&] { return server.closed || !server.received.empty(); });
  }
}

// A client of each kind, each served by a server thread of its own, all at once and for a few rounds: every
// handshake completes on both ends, and what the client sends comes back. The clients with their certificate
// from the start resume after the first round; the late ones begin anew each time. Alone in a process, the
// credentials are made with no context of an earlier test still open.
TEST(TlsThroughTheService, DISABLED_ServerThreadsInThisProcess) {
  constexpr int ROUNDS = 3;
  constexpr size_t PAIRS = std::size(CLIENT_KINDS);
  const ByteVector message = pattern(3000);
  const TlsCast& cast = tls_cast();

  // Every end makes its credential at the same time as the others. A round begins with the connection, so
  // that an end without a credential hangs up on its peer at once.
  std::latch start(2 * PAIRS);
  const auto begin = [&](std::optional<SspiCredential>& credential, ULONG use,
                         const CERT_CONTEXT* certificate) {
    start.arrive_and_wait();
    return outcome([&] { credential.emplace(use, certificate); });
  };

  const auto serve = [&](const ClientKind& kind, const Socket& listener) {
    std::optional<SspiCredential> credential;
    std::vector<std::string> problems = {begin(credential, SECPKG_CRED_INBOUND, cast.server.get())};
    for (int round = 0; round < ROUNDS; ++round) {
      problems.push_back(outcome([&] {
        const Socket socket = loopback_accept(listener);
        expect(credential.has_value(), "the server has a credential");
        SspiEnd server(*credential, ASC_REQ_MUTUAL_AUTH);
        sspi_talk(server, socket, [&] { return server.connected(); });
        expect(server.peer_name() == kind.name, "the server sees the client's name");
        expect(((server.attributes & ASC_RET_MUTUAL_AUTH) != 0) == (kind.certificate != nullptr),
               "the server knows whether the client proved a certificate");
        echo(server, socket);
      }));
    }
    return problems;
  };

  const auto call = [&](const ClientKind& kind, uint16_t port) {
    std::optional<SspiCredential> credential;
    std::vector<std::string> problems = {
        begin(credential, SECPKG_CRED_OUTBOUND, kind.certificate ? (cast.*kind.certificate).get() : nullptr)};
    for (int round = 0; round < ROUNDS; ++round) {
      problems.push_back(outcome([&] {
        const Socket socket = loopback_connect(port);
        expect(credential.has_value(), "the client has a credential");
        std::optional<SspiCredential> anonymous;  // a new one, with no session to resume
        if (kind.late) anonymous.emplace(SECPKG_CRED_OUTBOUND, nullptr);
        SspiCredential& first = anonymous ? *anonymous : *credential;
        SspiEnd client(first, SERVER_NAME);
        client.on_certificate_request = kind.certificate ? &*credential : &first;
        client.start();
        sspi_talk(client, socket, [&] { return client.connected(); });
        client.send(message);
        sspi_talk(client, socket, [&] { return client.received.size() >= message.size(); });
        expect(client.received == message, "the message comes back");
        client.shut_down();
        sspi_talk(client, socket, [] { return true; });
      }));
    }
    return problems;
  };

  std::array<Socket, PAIRS> listeners;
  std::vector<std::future<std::vector<std::string>>> ends;
  for (size_t pair = 0; pair < PAIRS; ++pair) {
    listeners[pair] = loopback_listen();
    ends.push_back(
        std::async(std::launch::async, serve, std::cref(CLIENT_KINDS[pair]), std::cref(listeners[pair])));
    ends.push_back(
        std::async(std::launch::async, call, std::cref(CLIENT_KINDS[pair]), loopback_port(listeners[pair])));
  }
  for (size_t end = 0; end < ends.size(); ++end) {
    const ClientKind& kind = CLIENT_KINDS[end / 2];
    EXPECT_THAT(ends[end].get(), testing::Each(testing::IsEmpty()))
        << (end % 2 ? "the client \"" : "the server of the client \"") << kind.name << "\", late "
        << kind.late;
  }
}

// Each in a process of its own, whose share of the key service the others have not touched.
void expect_to_pass_alone(const char* name) {
  const ProgramResult result =
      run_test_in_new_process(std::string("TlsThroughTheService.") + name, std::chrono::minutes(4));
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

TEST(TlsThroughTheService, AProcessMakesHandshakesForAsLongAsItRuns) {
  expect_to_pass_alone("DISABLED_HoldingsStayFlatInThisProcess");
}

TEST(TlsThroughTheService, AProcessServesHonestPeersAfterHostileOnes) {
  expect_to_pass_alone("DISABLED_HostilePeersInThisProcess");
}

TEST(TlsThroughTheService, ServerThreadsServeClientsAtOnce) {
  expect_to_pass_alone("DISABLED_ServerThreadsInThisProcess");
}

TEST(TlsThroughTheService, TheExampleRuns) {
  const ProgramResult result = run_program({built_file("tls_echo.exe")});
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

}  // namespace

int main(int argc, char** argv) {
  restart_after([] { install_suite(); });
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
