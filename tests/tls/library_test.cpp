// nvsecpkg.dll through its exports: routing beside the platform's provider, and the hooks of a patched
// platform.
#include <deque>
#include <future>

#include "examples/common/loopback.h"
#include "support/app_paths.h"
#include "tests/support/process.h"
#include "tests/tls/connection.h"

namespace {

using namespace wire;
using TableA = SecurityFunctionTableA;
using TableW = SecurityFunctionTableW;

template <class Result = SECURITY_STATUS, class... Arguments>
Result call_export(const char* name, Arguments... arguments) {
  const FARPROC entry = GetProcAddress(LoadLibraryA(built_file("nvsecpkg.dll").c_str()), name);
  check(entry != nullptr, name);
  return reinterpret_cast<Result(WINAPI*)(Arguments...)>(reinterpret_cast<void*>(entry))(arguments...);
}

char* text(const char* constant) { return const_cast<char*>(constant); }

// The platform's table, with a log of the calls that matter here.
struct Platform {
  static inline std::vector<std::string> log;
  static inline std::mutex log_lock;
  static inline TableA real;
  static inline TableA table;

  static void note(std::string call) {
    const std::lock_guard guard(log_lock);
    log.push_back(std::move(call));
  }

  template <auto Slot, const char* Name, class... Arguments>
  static SECURITY_STATUS WINAPI logged(Arguments... arguments) {
    note(Name);
    return (real.*Slot)(arguments...);
  }

  static constexpr char ACQUIRE[] = "acquire";
  static constexpr char FREE[] = "free";
  static constexpr char DELETE_CONTEXT[] = "delete";
  static constexpr char FREE_BUFFER[] = "free buffer";
};

class TlsLibrary : public testing::Test {
 protected:
  TlsLibrary() {
    Platform::table = Platform::real = *InitSecurityInterfaceA();
    Platform::table.AcquireCredentialsHandleA =
        Platform::logged<&TableA::AcquireCredentialsHandleA, Platform::ACQUIRE>;
    Platform::table.FreeCredentialHandle = Platform::logged<&TableA::FreeCredentialHandle, Platform::FREE>;
    Platform::table.DeleteSecurityContext =
        Platform::logged<&TableA::DeleteSecurityContext, Platform::DELETE_CONTEXT>;
    Platform::table.FreeContextBuffer = Platform::logged<&TableA::FreeContextBuffer, Platform::FREE_BUFFER>;
    hand_in();
    Platform::log.clear();
  }

  static const TableA& hand_in() {
    return *call_export<TableA*>("NVPatchInitSecurityInterfaceA", &Platform::table, InitSecurityInterfaceW());
  }

  // The calls since the last look.
  static std::vector<std::string> platform_calls() { return std::exchange(Platform::log, {}); }

  const TableA& sspi = *call_export<TableA*>("InitSecurityInterfaceA");
};

using testing::ElementsAre;
using testing::IsEmpty;

Certificate rsa_certificate() {
  CryptProvider provider;
  CryptAcquireContextA(provider.put(), "rsa", MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET);
  if (provider) key_generate(provider, AT_KEYEXCHANGE, 2048 << 16 | CRYPT_EXPORTABLE);
  provider.reset();
  ByteVector name =
      der(0x30, der(0x31, der(0x30, from_hex("0603550403") + der(0x13, text_bytes(SERVER_NAME)))));
  CERT_NAME_BLOB subject = {size_of(name), name.data()};
  CRYPT_KEY_PROV_INFO key = {.pwszContainerName = const_cast<wchar_t*>(L"rsa"),
                             .pwszProvName = const_cast<wchar_t*>(MS_ENHANCED_PROV_W),
                             .dwProvType = PROV_RSA_FULL,
                             .dwKeySpec = AT_KEYEXCHANGE};
  Certificate certificate(
      CertCreateSelfSignCertificate(0, &subject, 0, &key, nullptr, nullptr, nullptr, nullptr));
  check(certificate != nullptr, "CertCreateSelfSignCertificate");
  return certificate;
}

// What a server says up to its ServerHelloDone.
ByteVector first_flight(SOCKET socket) {
  const ByteVector hello_done = message(HELLO_DONE, {});
  ByteVector bytes;
  for (ByteVector stream; stream.size() < hello_done.size() ||
                          !std::ranges::equal(Bytes(stream).last(hello_done.size()), hello_done);
       stream = handshake_stream(bytes)) {
    std::array<uint8_t, 4096> buffer;
    const int count = recv(socket, reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
    expect(count > 0, "the server sends its flight");
    bytes = std::move(bytes) + std::span(buffer).first(size_t(count));
  }
  return bytes;
}

// Has the client talk to an echoing server on a loopback port, and returns the cipher that they used. The
// handshake messages of the server's first flight can come in records that end where `cuts` say.
ALG_ID echo_at(uint16_t port, SspiCredential& client_credential, const std::vector<size_t>& cuts = {}) {
  const Socket socket = loopback_connect(port);
  SspiEnd client(client_credential, SERVER_NAME, ISC_REQ_MANUAL_CRED_VALIDATION);
  client.start();
  if (!cuts.empty()) {
    const Blob hello = std::exchange(client.outgoing, {});
    check(
        send(socket, reinterpret_cast<const char*>(hello.data()), int(hello.size()), 0) == int(hello.size()),
        "send");
    client.receive(refragment(first_flight(socket), cuts));
  }
  sspi_talk(client, socket, [&] { return client.connected(); });
  client.send(pattern(100));
  sspi_talk(client, socket, [&] { return client.received == pattern(100); });

  SecPkgContext_ConnectionInfo info{};
  client.sspi.QueryContextAttributesA(&client.context, SECPKG_ATTR_CONNECTION_INFO, &info);
  return info.aiCipher;
}

ALG_ID echo_with_rsa_server(SspiCredential& client_credential, const std::vector<size_t>& cuts = {}) {
  const Process server({built_file("rsa_server.exe")});
  expect(eventually([&] { return server.output().ends_with('\n'); }), "the server tells its port");
  return echo_at(static_cast<uint16_t>(std::stoi(server.output())), client_credential, cuts);
}

ALG_ID echo_with_gost_server(SspiCredential& client_credential, SspiCredential& server_credential) {
  std::future<void> serving;
  const Socket listener = loopback_listen();
  serving = std::async(std::launch::async, [&] {
    const Socket socket = loopback_accept(listener);
    SspiEnd server(server_credential);
    sspi_talk(server, socket, [&] { return server.received.size() == 100; });
    server.send(server.received);
    sspi_talk(server, socket, [] { return true; });
  });
  return echo_at(loopback_port(listener), client_credential);
}

TEST_F(TlsLibrary, AClientWithoutCertificateEndsOnTheEngineThatItsServerSpeaks) {
  SspiCredential client(SECPKG_CRED_OUTBOUND, nullptr, sspi);
  EXPECT_EQ(echo_with_rsa_server(client), CALG_AES_128);

  SspiCredential gost_server(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  EXPECT_EQ(echo_with_gost_server(client, gost_server), ALGID_GOST_CIPHER);
}

// A ServerHello is 74 bytes long, or more with extensions.
TEST_F(TlsLibrary, TheEngineThatTheServerChoseGetsTheConnectionWhereverItsRecordsEnd) {
  SspiCredential gost_credential(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  const std::vector<size_t> cuts[] = {{1}, {3}, {4}, {5, 6, 40}, {2, 73, 300, 301}, {73}, {74}, {75}};
  for (const std::vector<size_t>& at : cuts) {
    SCOPED_TRACE(testing::PrintToString(at));
    // Each with a cache of its own, which has no session that would show the server's engine at once.
    SspiCredential client_credential(SECPKG_CRED_OUTBOUND, nullptr, sspi);
    SspiEnd client(client_credential, SERVER_NAME);
    SspiEnd server(gost_credential);
    client.start();
    server.receive(std::exchange(client.outgoing, {}));
    client.receive(refragment(std::exchange(server.outgoing, {}), at));
    sspi_exchange(client, server);
    EXPECT_EQ(client.status, SEC_E_OK);
    EXPECT_TRUE(exchange_data(client, server));
  }
  for (const std::vector<size_t>& at : cuts) {
    SspiCredential client_credential(SECPKG_CRED_OUTBOUND, nullptr, sspi);
    EXPECT_EQ(echo_with_rsa_server(client_credential, at), CALG_AES_128) << testing::PrintToString(at);
  }
}

// Wine's provider cannot accept, so the test answers in its place.
TEST_F(TlsLibrary, AServerWithAnRsaCertificateIsThePlatforms) {
  Platform::table.AcceptSecurityContext = [](CredHandle*, CtxtHandle*, SecBufferDesc*, ULONG, ULONG,
                                             CtxtHandle*, SecBufferDesc*, ULONG*, TimeStamp*)
                                              WINAPI { return SEC_E_ALGORITHM_MISMATCH; };
  SspiCredential credential(SECPKG_CRED_INBOUND, rsa_certificate().get(), hand_in());
  SspiEnd server(credential);
  server.receive(client_hello({}, "0021 0031").bytes);
  EXPECT_EQ(server.status, SEC_E_ALGORITHM_MISMATCH);
}

TEST_F(TlsLibrary, TheOwnEngineTakesOverWithoutLosingAByte) {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  EXPECT_THAT(platform_calls(), IsEmpty());
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, nullptr, sspi);
  SspiEnd server(server_credential);
  SspiEnd client(client_credential, SERVER_NAME);
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  EXPECT_THAT(platform_calls(), ElementsAre("acquire", "free buffer"));

  ByteVector flight = join(split(std::exchange(server.outgoing, {})));
  SecBuffer in[2] = {{10, SECBUFFER_TOKEN, flight.data()}};
  SecBuffer out{};
  SecBufferDesc input = {SECBUFFER_VERSION, 2, in};
  SecBufferDesc output = {SECBUFFER_VERSION, 1, &out};
  EXPECT_EQ(sspi.InitializeSecurityContextA(&client_credential.handle, &client.context, nullptr, 0, 0, 0,
                                            &input, 0, nullptr, &output, &client.attributes, nullptr),
            SEC_E_INCOMPLETE_MESSAGE);
  EXPECT_EQ(in[1].BufferType, SECBUFFER_MISSING);
  EXPECT_EQ(in[1].cbBuffer, split(flight)[0].bytes.size() - 10);

  // Still undecided, so nothing can be done with the context.
  EXPECT_EQ(sspi.DecryptMessage(&client.context, &input, 0, nullptr), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(sspi.MakeSignature(&client.context, 0, &input, 0), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(sspi.VerifySignature(&client.context, &input, 0, nullptr), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(sspi.ExportSecurityContext(&client.context, 0, &out, nullptr), SEC_E_INTERNAL_ERROR);

  client.receive(flight);
  sspi_exchange(client, server);
  EXPECT_TRUE(exchange_data(client, server));
  EXPECT_EQ(client.peer_name(), "CN=server.test");
  EXPECT_THAT(platform_calls(), ElementsAre("delete")) << "and none of the own engine's buffers";
}

// A session of the own engine shows that the server speaks GOST, so the platform is not asked.
TEST_F(TlsLibrary, AClientWithAnOwnSessionForTheNameOffersItInItsOwnHello) {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, nullptr, sspi);
  SspiEnd server(server_credential);
  SspiEnd client(client_credential, SERVER_NAME);
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  const ByteVector session_id = to_vector(session_id_of(split(server.outgoing).at(0)));
  sspi_exchange(client, server);
  ASSERT_TRUE(exchange_data(client, server));

  SspiEnd again(client_credential, SERVER_NAME);
  again.start();
  constexpr size_t RANDOM_AT = HEADER_SIZE + MESSAGE_HEADER_SIZE + 2;
  ASSERT_GT(again.outgoing.size(), RANDOM_AT + 32);
  const Bytes random = Bytes(again.outgoing).subspan(RANDOM_AT, 32);
  // Its suites, with the signal of the renegotiation binding; one compression method, none.
  EXPECT_EQ(to_hex(again.outgoing),
            to_hex(unit(CLIENT_HELLO, from_hex("0301") + random + prefixed(1, session_id) +
                                          from_hex("0006 0021 0031 00ff 0100"))
                       .bytes));
  SspiEnd resuming(server_credential);
  resuming.receive(std::exchange(again.outgoing, {}));
  EXPECT_THAT(types(split(resuming.outgoing)), ElementsAre(SERVER_HELLO, CHANGE, SEALED));
}

TEST_F(TlsLibrary, AWarningFromTheServerDecidesNothingForTheOwnEngineButAWrongNameIsItsToReport) {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, nullptr, sspi);
  SspiEnd server(server_credential);
  SspiEnd client(client_credential, "other.test");
  client.start();
  sspi_exchange(client, server);
  EXPECT_EQ(client.status, SEC_E_WRONG_PRINCIPAL);

  SspiEnd warned(client_credential, SERVER_NAME);
  warned.start();
  platform_calls();
  warned.receive(record(ALERT, from_hex("0170")));
  EXPECT_THAT(platform_calls(), testing::Not(testing::Contains("delete")));
}

// The first flight of a wide client with a certificate, and the status that its handshake ends with.
std::pair<Flight, SECURITY_STATUS> connect_wide(CredHandle& credential, const wchar_t* name,
                                                SspiCredential& serving) {
  const TableW& wide = *call_export<TableW*>("InitSecurityInterfaceW");
  SspiEnd server(serving);
  CtxtHandle context{};
  Flight hello;
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  while (status == SEC_I_CONTINUE_NEEDED) {
    SecBuffer in[2] = {{size_of(server.outgoing), SECBUFFER_TOKEN, server.outgoing.data()}};
    SecBuffer out{};
    SecBufferDesc input = {SECBUFFER_VERSION, 2, in};
    SecBufferDesc output = {SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    status = wide.InitializeSecurityContextW(&credential, &context, const_cast<wchar_t*>(name), 0, 0, 0,
                                             &input, 0, &context, &output, &attributes, nullptr);
    server.outgoing.erase(server.outgoing.begin(), server.outgoing.end() - in[1].cbBuffer);
    const Bytes token(static_cast<uint8_t*>(out.pvBuffer), out.cbBuffer);
    if (hello.empty()) hello = split(token);
    server.receive(token);
    wide.FreeContextBuffer(out.pvBuffer);
  }
  if (SecPkgContext_NamesW names{};
      wide.QueryContextAttributesW(&context, SECPKG_ATTR_NAMES, &names) == SEC_E_OK) {
    EXPECT_STREQ(reinterpret_cast<wchar_t*>(names.sUserName), L"CN=server.test");
    wide.FreeContextBuffer(names.sUserName);
  }
  wide.DeleteSecurityContext(&context);
  return {hello, status};
}

TEST_F(TlsLibrary, TheWideCallChecksTheNameAndDoesNotResumeByIt) {
  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  SspiCredential client(SECPKG_CRED_OUTBOUND, tls_cast().static_client.get(), sspi);
  EXPECT_EQ(connect_wide(client.handle, L"other.test", server).second, SEC_E_WRONG_PRINCIPAL);
  for (int round = 0; round < 2; ++round) {
    const auto [hello, status] = connect_wide(client.handle, L"server.test", server);
    EXPECT_EQ(status, SEC_E_OK);
    EXPECT_TRUE(session_id_of(hello.at(0)).empty());
  }
}

TEST_F(TlsLibrary, HandlesAndArgumentsAreChecked) {
  SspiCredential credential(SECPKG_CRED_OUTBOUND, tls_cast().static_client.get(), sspi);
  SspiEnd client(credential, SERVER_NAME);
  client.start();
  ByteVector hello = client.outgoing;
  SecBuffer in[2] = {{size_of(hello), SECBUFFER_TOKEN, hello.data()}};
  SecBuffer out{};
  SecBufferDesc input = {SECBUFFER_VERSION, 2, in};
  SecBufferDesc lone_input = {SECBUFFER_VERSION, 1, in};
  SecBufferDesc output = {SECBUFFER_VERSION, 1, &out};
  ULONG attributes = 0;
  CtxtHandle made{};
  const auto accept = [&](CredHandle& with, CtxtHandle* context, SecBufferDesc* from, SecBufferDesc* to,
                          ULONG* flags) {
    return sspi.AcceptSecurityContext(&with, context, from, 0, 0, &made, to, flags, nullptr);
  };

  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  SspiCredential anonymous(SECPKG_CRED_OUTBOUND, nullptr, sspi);
  EXPECT_EQ(accept(server.handle, nullptr, &lone_input, &output, &attributes), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(server.handle, nullptr, &input, nullptr, &attributes), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(server.handle, nullptr, &input, &output, nullptr), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(client.context, nullptr, &input, &output, &attributes), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(server.handle, &server.handle, &input, &output, &attributes), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(server.handle, &client.context, &input, &output, &attributes), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(accept(credential.handle, nullptr, &input, &output, &attributes), SEC_E_UNKNOWN_CREDENTIALS);
  EXPECT_EQ(accept(anonymous.handle, nullptr, &input, &output, &attributes), SEC_E_NO_CREDENTIALS);
  EXPECT_EQ(made.dwUpper, 0u);

  SecHandle copy = credential.handle;
  EXPECT_EQ(sspi.DeleteSecurityContext(&copy), SEC_E_INVALID_HANDLE);
  copy = client.context;
  EXPECT_EQ(sspi.FreeCredentialHandle(&copy), SEC_E_INVALID_HANDLE);
  EXPECT_EQ(sspi.ImpersonateSecurityContext(&client.context), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(sspi.QuerySecurityContextToken(&client.context, nullptr), SEC_E_NO_IMPERSONATION);
  copy = client.context;
  EXPECT_EQ(sspi.DeleteSecurityContext(&client.context), SEC_E_OK);
  EXPECT_EQ(sspi.DeleteSecurityContext(&copy), SEC_E_INVALID_HANDLE);

  SecPkgCred_CipherStrengths strengths{};
  EXPECT_EQ(sspi.QueryCredentialsAttributesA(&anonymous.handle, SECPKG_ATTR_CIPHER_STRENGTHS, &strengths),
            SEC_E_OK);
  EXPECT_EQ(strengths.dwMinimumCipherStrength, 256u);
  EXPECT_EQ(sspi.QueryCredentialsAttributesA(&server.handle, SECPKG_ATTR_SUPPORTED_ALGS, &strengths),
            SEC_E_INTERNAL_ERROR);
}

TEST_F(TlsLibrary, EachFormOfAuthDataFindsItsRoute) {
  Platform::table.AcquireCredentialsHandleA = [](char*, char* package, ULONG, void*, void*, SEC_GET_KEY_FN,
                                                 void*, CredHandle*, TimeStamp*) WINAPI {
    return std::string_view(package) == UNISP_NAME_A ? SEC_E_NOT_OWNER : SEC_E_SECPKG_NOT_FOUND;
  };
  hand_in();
  // The older forms cannot name a key, so they work only by sharing.
  SspiCredential holder(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  const auto acquire = [&](auto data) {
    CredHandle handle;
    const SECURITY_STATUS status =
        sspi.AcquireCredentialsHandleA(nullptr, text("Norvane SSP"), SECPKG_CRED_INBOUND, nullptr, &data,
                                       nullptr, nullptr, &handle, nullptr);
    if (status == SEC_E_OK) sspi.FreeCredentialHandle(&handle);
    return status;
  };
  const CERT_CONTEXT* gost = tls_cast().server.get();
  SCH_CRED_PUBLIC_CERTCHAIN chain = {SCH_CRED_X509_CERTCHAIN, gost->cbCertEncoded, gost->pbCertEncoded};
  void* chains = &chain;
  ByteVector pair = der(0x30, der(0x04, {}) + der_of(tls_cast().server));
  EXPECT_EQ(acquire(SCHANNEL_CRED{SCH_CRED_V3, 1, &gost}), SEC_E_OK);
  EXPECT_EQ(acquire(SCH_CRED{SCH_CRED_V2, 1, nullptr, &chains}), SEC_E_OK);
  EXPECT_EQ(acquire(SSL_CREDENTIAL_CERTIFICATE{600, nullptr, size_of(pair), pair.data()}), SEC_E_OK);
  EXPECT_EQ(acquire(SCHANNEL_CRED{SCHANNEL_CRED_VERSION, 0, &gost}), SEC_E_NOT_OWNER);
  EXPECT_EQ(acquire(SCH_CRED{SCH_CRED_V1, 1, nullptr, &chains}), SEC_E_NOT_OWNER);
}

// Credentials of both engines, whose platform half costs nothing, and whose first releases by the platform
// wait until the test lets each go.
class TlsLibraryReleases : public TlsLibrary {
 protected:
  TlsLibraryReleases() {
    releases = 0;
    Platform::table.AcquireCredentialsHandleA = [](char*, char*, ULONG, void*, void*, SEC_GET_KEY_FN, void*,
                                                   CredHandle* handle, TimeStamp*) WINAPI {
      *handle = {1, 1};
      return SEC_E_OK;
    };
    Platform::table.FreeCredentialHandle = [](CredHandle*) WINAPI {
      const size_t number = releases++;
      if (number < std::size(held) && held[number]) {
        SetEvent(entered.get());
        WaitForSingleObject(held[number].get(), PATIENCE_MS);
      }
      return SEC_E_OK;
    };
    hand_in();
  }
  ~TlsLibraryReleases() override {
    entered.reset();
    for (Handle& release : held) release.reset();
  }

  CredHandle acquire() const {
    CredHandle handle{};
    check_status(sspi.AcquireCredentialsHandleA(nullptr, text("Norvane SSP"), SECPKG_CRED_OUTBOUND, nullptr,
                                                nullptr, nullptr, nullptr, &handle, nullptr),
                 "AcquireCredentialsHandleA");
    return handle;
  }

  bool names_a_credential(CredHandle handle) const {
    SecPkgCred_CipherStrengths strengths{};
    return sspi.QueryCredentialsAttributesA(&handle, SECPKG_ATTR_CIPHER_STRENGTHS, &strengths) == SEC_E_OK;
  }

  SECURITY_STATUS release(CredHandle handle) const { return sspi.FreeCredentialHandle(&handle); }

  static Handle event() { return Handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }

  static constexpr DWORD PATIENCE_MS = 10000;
  static inline std::atomic<size_t> releases;
  static inline Handle entered;
  static inline Handle held[2];
};

// Both threads find the wrapper before either has taken it out of the table, as they could without the one
// step; then the first frees it, and a new credential may take its memory before the second goes on.
TEST_F(TlsLibraryReleases, OfTwoReleasesOfOneHandleTheSecondFindsNothing) {
  entered = event();
  for (Handle& release : held) release = event();
  const CredHandle contested = acquire();
  std::future<SECURITY_STATUS> first = std::async(std::launch::async, [&] { return release(contested); });
  ASSERT_EQ(WaitForSingleObject(entered.get(), PATIENCE_MS), WAIT_OBJECT_0);
  std::future<SECURITY_STATUS> second = std::async(std::launch::async, [&] { return release(contested); });
  const auto second_waits_or_ends = [&] {
    return WaitForSingleObject(entered.get(), 1) == WAIT_OBJECT_0 ||
           second.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
  };
  ASSERT_TRUE(eventually(second_waits_or_ends));

  SetEvent(held[0].get());
  EXPECT_EQ(first.get(), SEC_E_OK);
  const CredHandle other = acquire();
  SetEvent(held[1].get());
  EXPECT_EQ(second.get(), SEC_E_INVALID_HANDLE);
  EXPECT_EQ(releases, 1u) << "the platform released the credential once";
  EXPECT_TRUE(names_a_credential(other));
  EXPECT_EQ(release(other), SEC_E_OK);
}

TEST_F(TlsLibraryReleases, ReleasesThatRaceOverOneHandleLeaveEveryOtherHandleValid) {
  constexpr size_t ROUNDS = 300;
  // Each credential holds a context of the provider, and the process may hold only its share of those: the
  // third thread keeps the newest of what it makes, and releases the oldest as it goes.
  constexpr size_t KEPT = 200;
  std::vector<CredHandle> contested(ROUNDS);
  for (CredHandle& handle : contested) handle = acquire();

  // Both threads start each round together.
  std::atomic<size_t> arrivals = 0;
  const auto releasing = [&] {
    std::vector<SECURITY_STATUS> results;
    for (size_t round = 0; round < ROUNDS; ++round) {
      for (++arrivals; arrivals < 2 * (round + 1);) {
      }
      results.push_back(release(contested[round]));
    }
    return results;
  };
  struct Made {
    size_t released = 0;
    size_t lost = 0;  // released, or named nothing, before their own release
  };
  std::atomic<bool> finished = false;
  std::future<Made> making = std::async(std::launch::async, [&] {
    Made made;
    std::deque<CredHandle> kept;
    const auto release_oldest = [&] {
      made.lost += !names_a_credential(kept.front()) || release(kept.front()) != SEC_E_OK;
      ++made.released;
      kept.pop_front();
    };
    while (!finished) {
      kept.push_back(acquire());
      if (kept.size() > KEPT) release_oldest();
    }
    while (!kept.empty()) release_oldest();
    return made;
  });
  std::future<std::vector<SECURITY_STATUS>> one = std::async(std::launch::async, releasing);
  std::future<std::vector<SECURITY_STATUS>> other = std::async(std::launch::async, releasing);
  const std::vector<SECURITY_STATUS> ones = one.get();
  const std::vector<SECURITY_STATUS> others = other.get();
  finished = true;
  const Made made = making.get();

  for (size_t round = 0; round < ROUNDS; ++round) {
    EXPECT_THAT((std::vector{ones[round], others[round]}),
                testing::UnorderedElementsAre(SEC_E_OK, SEC_E_INVALID_HANDLE))
        << round;
  }
  EXPECT_EQ(made.lost, 0u) << "of " << made.released;
  EXPECT_EQ(releases, ROUNDS + made.released);
}

// In a process of its own, where the table empties at each test's last release. Its ids go on from where they
// were, so that a handle kept after its release names nothing for good.
TEST_F(TlsLibraryReleases, DISABLED_AloneAReleasedHandleStaysStaleAfterTheTableHasEmptied) {
  std::vector<CredHandle> stale;
  for (size_t cycle = 1; cycle <= 3; ++cycle) {
    std::vector<CredHandle> made(20 * cycle);
    for (CredHandle& handle : made) handle = acquire();
    for (const CredHandle& handle : made) ASSERT_EQ(release(handle), SEC_E_OK);
    stale.insert(stale.end(), made.begin(), made.end());
  }
  std::vector<CredHandle> fresh(150);
  for (CredHandle& handle : fresh) {
    handle = acquire();
    for (const CredHandle& old : stale) ASSERT_NE(handle.dwUpper, old.dwUpper);
  }
  for (const CredHandle& handle : stale) {
    EXPECT_FALSE(names_a_credential(handle));
    EXPECT_EQ(release(handle), SEC_E_INVALID_HANDLE);
  }
  for (const CredHandle& handle : fresh) EXPECT_EQ(release(handle), SEC_E_OK);
  EXPECT_EQ(releases, stale.size() + fresh.size()) << "none of the stale releases reached the platform";
}

TEST(TlsFreshLibrary, AReleasedHandleStaysStaleAfterTheTableHasEmptied) {
  const ProgramResult result = run_test_in_new_process(
      "TlsLibraryReleases.DISABLED_AloneAReleasedHandleStaysStaleAfterTheTableHasEmptied");
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

template <class... Appended>
SECURITY_STATUS acquire_through(const char* hook, const char* package, CredHandle& handle,
                                Appended... appended) {
  return call_export(hook, nullptr, package, ULONG{SECPKG_CRED_OUTBOUND}, nullptr, nullptr, nullptr, nullptr,
                     &handle, nullptr, appended...);
}

TEST_F(TlsLibrary, APatchedProviderIsLetThroughWhenThePackageCallsIt) {
  static TableA patched;
  patched = Platform::table;
  Platform::table.AcquireCredentialsHandleA = [](char*, char* package, ULONG, void*, void*, SEC_GET_KEY_FN,
                                                 void*, CredHandle* handle, TimeStamp*) WINAPI {
    return acquire_through("NVPatchSchannelAcquireCredentialsHandleA", package, *handle, &patched, nullptr);
  };
  Platform::table.FreeCredentialHandle = [](CredHandle* handle) WINAPI {
    return call_export("NVPatchSchannelFreeCredentialsHandle", handle, &patched, nullptr);
  };

  CredHandle handle;
  ASSERT_EQ(acquire_through("NVPatchSchannelAcquireCredentialsHandleA", UNISP_NAME_A, handle,
                            &Platform::table, nullptr),
            SEC_E_OK);
  EXPECT_EQ(handle.dwLower, 0u);
  EXPECT_EQ(Platform::table.FreeCredentialHandle(&handle), SEC_E_OK);
  EXPECT_THAT(platform_calls(), ElementsAre("acquire", "free"));
  EXPECT_EQ(acquire_through("NVPatchSchannelAcquireCredentialsHandleA", "Other", handle, &patched, nullptr),
            SEC_E_SECPKG_NOT_FOUND);

  SspiCredential server(SECPKG_CRED_INBOUND, tls_cast().server.get(), sspi);
  TableA hooked = sspi;
  hooked.EncryptMessage = [](CtxtHandle* context, ULONG quality, SecBufferDesc* message,
                             ULONG number) WINAPI {
    return call_export("NVPatchSchannelSealMessage", context, quality, message, number, &patched, nullptr);
  };
  hooked.DecryptMessage = [](CtxtHandle* context, SecBufferDesc* message, ULONG number,
                             ULONG* quality) WINAPI {
    return call_export("NVPatchSchannelUnsealMessage", context, message, number, quality, &patched, nullptr);
  };
  Platform::table.Reserved3 = reinterpret_cast<void*>(hooked.EncryptMessage);
  Platform::table.Reserved4 = reinterpret_cast<void*>(hooked.DecryptMessage);
  hand_in();
  SspiCredential client(SECPKG_CRED_OUTBOUND, nullptr, hooked);
  EXPECT_EQ(echo_with_rsa_server(client), CALG_AES_128);
  EXPECT_EQ(echo_with_gost_server(client, server), ALGID_GOST_CIPHER);
}

// As the platform's security library would, it finds this package by its name.
SECURITY_STATUS WINAPI unpatched_library(char* principal, char* package, ULONG use, void* logon, void* data,
                                         SEC_GET_KEY_FN get_key, void* argument, CredHandle* handle,
                                         TimeStamp* expiry) {
  Platform::note(package);
  const bool own = std::string_view(package) == "Norvane SSP";
  const TableA& table = own ? *call_export<TableA*>("InitSecurityInterfaceA") : *InitSecurityInterfaceA();
  return table.AcquireCredentialsHandleA(principal, package, use, logon, data, get_key, argument, handle,
                                         expiry);
}

// In a process where nothing has been handed in.
TEST(TlsFreshLibrary, DISABLED_Alone) {
  const TableA& sspi = *call_export<TableA*>("InitSecurityInterfaceA");
  ULONG count = 0;
  SecPkgInfoA* info = nullptr;
  ASSERT_EQ(sspi.EnumerateSecurityPackagesA(&count, &info), SEC_E_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(info->Name, "Norvane SSP");
  EXPECT_EQ(info->fCapabilities, 0x107B3u);
  EXPECT_EQ(info->cbMaxToken, 16379u);
  EXPECT_EQ(sspi.FreeContextBuffer(info), SEC_E_OK);
  EXPECT_THROW(SspiCredential(SECPKG_CRED_OUTBOUND, nullptr, sspi), std::runtime_error);

  constexpr char HOOK[] = "NVPatchSecur32AcquireCredentialsHandleA";
  CredHandle handle;
  EXPECT_EQ(acquire_through(HOOK, "Other", handle, unpatched_library), SEC_E_SECPKG_NOT_FOUND);
  EXPECT_EQ(acquire_through(HOOK, UNISP_NAME_A, handle, unpatched_library), SEC_E_OK);
  EXPECT_THAT(Platform::log, ElementsAre("Other", "Norvane SSP", UNISP_NAME_A));
  EXPECT_EQ(sspi.FreeCredentialHandle(&handle), SEC_E_OK);
}

TEST(TlsFreshLibrary, ItDescribesItselfAndLoadsThePlatformsTablesForAPatchedSecurityLibrary) {
  const ProgramResult result = run_test_in_new_process("TlsFreshLibrary.DISABLED_Alone");
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

TEST_F(TlsLibrary, ItCracksGostCertificatesAndPassesOthersOn) {
  const auto crack = [](const ByteVector& encoded, X509Certificate*& result) {
    const SSL_CRACK_CERTIFICATE_FN unpatched = [](BYTE*, DWORD, BOOL, X509Certificate**)
                                                   WINAPI { return 42; };
    return call_export<BOOL>("NVPatchSslCrackCertificate", encoded.data(), size_of(encoded), 0, &result,
                             unpatched);
  };
  const auto pair = [](const Certificate& certificate) {
    return der(0x30, der(0x04, {}) + der_of(certificate));
  };
  X509Certificate* cracked = nullptr;
  EXPECT_EQ(crack(der_of(tls_cast().server), cracked), FALSE);
  EXPECT_EQ(crack(pair(rsa_certificate()), cracked), 42);
  ASSERT_EQ(crack(pair(tls_cast().server), cracked), TRUE);

  const CRYPT_INTEGER_BLOB& serial = tls_cast().server->pCertInfo->SerialNumber;
  EXPECT_EQ(to_vector(bytes_of(cracked->SerialNumber)),
            to_vector({serial.pbData, serial.cbData}) + ByteVector(16 - serial.cbData));
  EXPECT_STREQ(cracked->pszIssuer, "CN=Root");
  EXPECT_STREQ(cracked->pszSubject, "CN=server.test");
  EXPECT_EQ(to_hex({reinterpret_cast<uint8_t*>(cracked->pPublicKey), 16}),
            "00000000140000004d41473100000000");
}

TEST_F(TlsLibrary, ItRegistersItsOwnPath) {
  char path[MAX_PATH];
  EXPECT_EQ(call_export("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(apppath_get_default("nvsecpkg.dll", path));
  EXPECT_EQ(call_export("DllRegisterServer"), S_OK);
  ASSERT_TRUE(apppath_get_default("nvsecpkg.dll", path));
  EXPECT_EQ(path, built_file("nvsecpkg.dll"));
}

}  // namespace
