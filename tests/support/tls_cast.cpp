#include "tests/support/tls_cast.h"

#include "companions/nvinstall/registration.h"
#include "support/registry.h"
#include "tests/support/inprocess.h"
#include "tests/support/process.h"

namespace {

TlsCast make_cast() {
  TlsCast cast;
  cast.root = certificate_make_root({.name = "Root", .container = "root", .key_spec = AT_SIGNATURE});
  static_cast<void>(certificate_store(*cast.root, L"ROOT").release());
  const auto issue = [&](const char* name, DWORD key_spec, const char* usage) {
    return certificate_issue({.name = name, .container = name, .key_spec = key_spec, .usages = {usage}},
                             *cast.root);
  };
  cast.server = issue(SERVER_NAME, AT_KEYEXCHANGE, szOID_PKIX_KP_SERVER_AUTH);
  cast.static_client = issue("Static", AT_KEYEXCHANGE, szOID_PKIX_KP_CLIENT_AUTH);
  cast.signing_client = issue("Signing", AT_SIGNATURE, szOID_PKIX_KP_CLIENT_AUTH);
  cast.proxy = issue("Proxy", AT_KEYEXCHANGE, PROXY_USAGE);
  return cast;
}

}  // namespace

void restart_with_inprocess_csp() {
  restart_after([] {
    register_inprocess_csp();
    // For each signature in a chain, Wine loads and asks every provider in the order of their names.
    register_inprocess_csp("A name before all others");
    register_oids();
    register_app_path("nvsecpkg.dll");
  });
  inprocess_share_verifier();
  // Or Wine loads and unloads it for every public key.
  LoadLibraryA(built_file("nvcsp.dll").c_str());
}

const TlsCast& tls_cast() {
  static const TlsCast cast = make_cast();
  return cast;
}

InstalledProxy::InstalledProxy(const CERT_CONTEXT& proxy) : stored_(certificate_store(proxy, L"Proxies")) {
  allow_proxies(true);
}

InstalledProxy::~InstalledProxy() {
  registry_delete_value(registry_open(HKEY_CURRENT_USER, PARAMETERS_KEY, KEY_SET_VALUE).get(), "NoProxies");
}

void allow_proxies(bool allowed) {
  const RegistryKey key = registry_create(HKEY_CURRENT_USER, PARAMETERS_KEY, KEY_SET_VALUE);
  check(key && registry_set_word(key.get(), "NoProxies", !allowed), "Setting NoProxies");
}

bool exchange_data(SspiEnd& a, SspiEnd& b, size_t piece) {
  const ByteVector from_a = pattern(30);
  const ByteVector from_b = pattern(7);
  a.send(from_a);
  b.send(from_b);
  sspi_exchange(a, b, piece);
  return std::exchange(b.received, {}) == from_a && std::exchange(a.received, {}) == from_b;
}
