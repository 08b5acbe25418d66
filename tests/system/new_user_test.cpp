// The whole suite together, from installation to removal, with nothing stood in for.
#include <thread>

#include <gtest/gtest.h>

#include "companions/kcmedia/resource_ids.h"
#include "init/watchdog.h"
#include "tests/support/dialog.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"
#include "tests/support/tls_cast.h"

namespace {

constexpr char CONTAINER[] = "Alice's keys";

void type_passwords(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    if (!eventually(dialog_is_shown, std::chrono::seconds(1))) continue;
    const Dialog dialog;
    dialog.type(PASSWORD_EDIT_CONTROL, L"open sesame");
    dialog.press(IDOK);
  }
}

bool opens(DWORD flags) {
  CryptProvider provider;
  return CryptAcquireContextA(provider.put(), CONTAINER, PROVIDER_NAME, PROVIDER_TYPE, flags);
}

// Credentials do not outlast the key service, so each conversation has its own.
void expect_mutually_authenticated_tls(const CERT_CONTEXT& client_certificate) {
  SspiCredential server_credential(SECPKG_CRED_INBOUND, tls_cast().server.get());
  SspiCredential client_credential(SECPKG_CRED_OUTBOUND, &client_certificate);
  SspiEnd server(server_credential, ASC_REQ_MUTUAL_AUTH);
  SspiEnd client(client_credential, SERVER_NAME);
  client.start();
  sspi_exchange(client, server);

  EXPECT_TRUE(server.attributes & ASC_RET_MUTUAL_AUTH);
  EXPECT_EQ(server.peer_name(), "CN=Alice");
  EXPECT_EQ(client.peer_name(), std::string("CN=") + SERVER_NAME);
  EXPECT_TRUE(exchange_data(client, server));
}

TEST(NewUser, KeepsOneKeyThroughACrashOfTheServiceAndARemovalOfTheSuite) {
  const std::jthread user(type_passwords);

  const ByteVector public_key = use_container(CONTAINER, CRYPT_NEWKEYSET);
  EXPECT_FALSE(opens(CRYPT_SILENT)) << "the container has a password";
  const Certificate certificate = certificate_issue({.name = "Alice",
                                                     .container = CONTAINER,
                                                     .key_spec = AT_SIGNATURE,
                                                     .usages = {szOID_PKIX_KP_CLIENT_AUTH}},
                                                    *tls_cast().root);
  expect_mutually_authenticated_tls(*certificate);

  kill_service(KEY_SERVICE_NAME);
  ASSERT_TRUE(eventually([] { return Sleep(200), initsvc_probe_csp(); })) << "the watchdog brings it back";
  expect_mutually_authenticated_tls(*certificate);

  const ProgramResult removed = run_program({built_file("nvinstall.exe"), "-uninstall"});
  ASSERT_EQ(removed.exit_code, 0u) << removed.output;
  EXPECT_FALSE(service_exists(KEY_SERVICE_NAME));
  EXPECT_FALSE(opens(0));

  install_suite({});
  EXPECT_EQ(use_container(CONTAINER), public_key);
}

}  // namespace

int main(int argc, char** argv) {
  restart_after([] { install_suite({}); });
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
