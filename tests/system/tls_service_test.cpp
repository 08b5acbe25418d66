// TLS as an application gets it: nvsecpkg.dll, nvcsp.dll and the installed key service.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/suite.h"
#include "tests/support/tls_cast.h"

namespace {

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
