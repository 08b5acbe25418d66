// The engine's records from inside: handles, credentials, the session cache, public keys.
#include "tests/support/machine.h"
#include "tests/tls/connection.h"
#include "tls/handle_table.h"
#include "tls/own_engine.h"
#include "tls/public_key_blob.h"

namespace {

using wire::der;

TlsCredential& record_of(SspiCredential& credential) { return *ssp_cred_from_handle(&credential.handle); }

TEST(TlsHandles, EachNamesItsOwnWrapperWhileTheTableGrows) {
  std::vector<std::pair<SecHandle, DispatchHandle*>> live;
  std::vector<SecHandle> stale = {{0, 0}, NO_HANDLE};
  for (size_t round = 0; round < 300; ++round) {
    CryptMemory<DispatchHandle> wrapper = ssp_handle_new(CONTEXT_HANDLE, ROUTE_OWN);
    auto& added = live.emplace_back(SecHandle{}, wrapper.get());
    ASSERT_TRUE(ssp_handle_insert(added.first, wrapper));
    if (round % 3 != 2) continue;
    const auto victim = live.begin() + round * 7 % live.size();
    stale.push_back(victim->first);
    EXPECT_EQ(ssp_handle_take(&victim->first, CONTEXT_HANDLE).get(), victim->second);
    live.erase(victim);
  }
  for (const SecHandle& handle : stale) EXPECT_EQ(ssp_handle_lookup(&handle, CONTEXT_HANDLE), nullptr);
  for (auto& [handle, wrapper] : live) {
    EXPECT_EQ(ssp_handle_lookup(&handle, CREDENTIAL_HANDLE), nullptr);
    ASSERT_EQ(ssp_handle_lookup(&handle, CONTEXT_HANDLE), wrapper);
    EXPECT_EQ(ssp_handle_take(&handle, CONTEXT_HANDLE).get(), wrapper);
  }
}

// A second release through a copy of the handle, or through the handle itself, takes nothing, also once
// another wrapper has come.
TEST(TlsHandles, AHandleGivesUpItsWrapperOnce) {
  CryptMemory<DispatchHandle> wrapper = ssp_handle_new(CONTEXT_HANDLE, ROUTE_OWN);
  DispatchHandle* const taken = wrapper.get();
  SecHandle handle{};
  ASSERT_TRUE(ssp_handle_insert(handle, wrapper));
  SecHandle copy = handle;
  EXPECT_EQ(ssp_handle_take(&copy, CREDENTIAL_HANDLE), nullptr);
  EXPECT_EQ(ssp_handle_take(&copy, CONTEXT_HANDLE), nullptr) << "the failed take invalidated the copy";
  copy = handle;
  EXPECT_EQ(ssp_handle_take(&copy, CONTEXT_HANDLE).get(), taken);
  EXPECT_EQ(copy.dwUpper, NO_HANDLE.dwUpper);

  CryptMemory<DispatchHandle> next = ssp_handle_new(CONTEXT_HANDLE, ROUTE_OWN);
  DispatchHandle* const holder = next.get();
  SecHandle next_handle{};
  ASSERT_TRUE(ssp_handle_insert(next_handle, next));
  EXPECT_EQ(ssp_handle_take(&handle, CONTEXT_HANDLE), nullptr);
  EXPECT_EQ(ssp_handle_lookup(&next_handle, CONTEXT_HANDLE), holder);
  EXPECT_EQ(ssp_handle_take(&next_handle, CONTEXT_HANDLE).get(), holder);
}

TEST(TlsCredentials, OnlyTheSameCertificateForTheSameUseIsShared) {
  const Certificate any =
      certificate_issue({.name = SERVER_NAME, .container = SERVER_NAME}, *tls_cast().root);
  const auto shared = [](ULONG use, ULONG other_use, const CERT_CONTEXT* certificate) {
    SspiCredential first(use, certificate, own_engine());
    SspiCredential second(other_use, certificate, own_engine());
    return &record_of(first) == &record_of(second);
  };
  EXPECT_TRUE(shared(SECPKG_CRED_INBOUND, SECPKG_CRED_INBOUND, any.get()));
  EXPECT_FALSE(shared(SECPKG_CRED_INBOUND, SECPKG_CRED_BOTH, any.get()));
  EXPECT_FALSE(shared(SECPKG_CRED_OUTBOUND, SECPKG_CRED_OUTBOUND, nullptr));
}

TEST(TlsCredentials, AProviderMustBeRegisteredAndComplete) {
  CspBinding binding{};
  EXPECT_TRUE(tls_csp_load(binding, PROVIDER_NAME));
  EXPECT_FALSE(tls_csp_load(binding, std::string(220, 'x').c_str()));
  const ScratchKey key(HKEY_LOCAL_MACHINE, std::string(PROVIDERS_KEY) + "\\Partial");
  EXPECT_FALSE(tls_csp_load(binding, "Partial"));
  RegSetKeyValueA(key.get(), nullptr, "Image Path", REG_SZ, "user32.dll", 11);
  EXPECT_FALSE(tls_csp_load(binding, "Partial"));
}

// The listener in main.cpp sees whether the provider context went with the last of them.
TEST(TlsCredentials, AHandshakeThatEndsAfterTheHandleWasFreedDoesNotKeepItAlive) {
  Parties parties;
  Connection connection(parties);
  SspiCredential& credential = parties.server;
  connection.run_changing(2, [&](wire::Flight&) {
    std::destroy_at(&credential);
    std::construct_at(&credential, SECPKG_CRED_INBOUND, nullptr, own_engine());
  });
  EXPECT_TRUE(connection.works());
}

TEST(TlsSessions, TheCacheKeepsTheNewest32ForTwentyMinutes) {
  SspiCredential handle(SECPKG_CRED_OUTBOUND, nullptr, own_engine());
  TlsCredential& credential = record_of(handle);
  const auto cache = [&](uint8_t id, const char* name) {
    SessionRef session = tls_session_new(credential, name);
    session->id[0] = id;
    session->id_size = 1;
    tls_session_cache(*session, 1000);
    return session;
  };
  const auto find_id = [&](uint8_t id, time_t now) {
    return tls_session_lookup(credential, bytes_of(id), now);
  };

  const SessionRef oldest = cache(0, nullptr);
  for (uint8_t id = 1; id < 32; ++id) cache(id, nullptr);
  EXPECT_EQ(find_id(0, 1000), oldest);
  const SessionRef named = cache(32, "host");
  EXPECT_FALSE(find_id(0, 1000));
  EXPECT_EQ(oldest->references, 1);

  EXPECT_FALSE(find_id(32, 1000));
  EXPECT_FALSE(tls_session_lookup(credential, "HOST", 1000));
  EXPECT_EQ(tls_session_lookup(credential, "host", 2200), named);
  EXPECT_FALSE(tls_session_lookup(credential, "host", 2201));
  EXPECT_FALSE(tls_session_lookup(credential, "host", 1000));
  tls_session_uncache(*named);
  EXPECT_EQ(named->references, 1);
  EXPECT_TRUE(find_id(1, 1000));
}

TEST(TlsSessions, AServerCannotResumeWhatItsCredentialBeganAsANamelessClient) {
  const Certificate any = certificate_issue({.name = "Both", .container = "Static"}, *tls_cast().root);
  SspiCredential both(SECPKG_CRED_BOTH, any.get(), own_engine());
  Parties parties;
  Connection outgoing(parties, both);
  outgoing.client.start();
  ssp_ctx_from_handle(&outgoing.client.context)->session->target_name.reset();  // as after the wide call
  ASSERT_TRUE(outgoing.run().works());
  EXPECT_FALSE(
      tls_session_lookup(record_of(both), wire::session_id_of(outgoing.flights[1][0]), std::time(nullptr)));
}

// In hex; empty if the key is refused.
std::string blob_of(Bytes parameters, Bytes key_bits) {
  const GuardedBytes guarded_parameters(parameters);
  const GuardedBytes guarded_bits(key_bits);
  const CERT_PUBLIC_KEY_INFO info = {
      {const_cast<char*>(OID_GOST_PUBLIC_KEY), tls_counted(guarded_parameters.bytes())},
      {DWORD(key_bits.size()), guarded_bits.bytes().data()}};
  PublicKeyBlobBuffer room;
  ByteWriter blob(room);
  return tls_pubkey_info_to_blob(info, blob) ? to_hex(blob.written()) : "";
}

const ByteVector DEFAULT_PARAMETERS = from_hex("3012 06072a850302022002 06072a850302021e01");
const ByteVector KEY_BLOB_HEADER = from_hex("06000100 1e2e0000 4d414731 00040000");

TEST(TlsPublicKeys, BothConversionsCheckEveryLength) {
  const ByteVector& defaults = DEFAULT_PARAMETERS;
  const ByteVector key_bits = der(0x04, pattern(128));
  const ByteVector blob = KEY_BLOB_HEADER + defaults + pattern(128);
  EXPECT_EQ(blob_of({}, key_bits), to_hex(blob));
  EXPECT_EQ(blob_of(from_hex("0500"), key_bits), to_hex(blob));
  EXPECT_EQ(blob_of(defaults + pattern(1), key_bits), "");
  EXPECT_EQ(blob_of(defaults, der(0x03, pattern(128))), "");
  EXPECT_EQ(blob_of(defaults, der(0x04, pattern(1000))), "");
  for (size_t size = 0; size < key_bits.size(); ++size) {
    EXPECT_EQ(blob_of(defaults, Bytes(key_bits).first(size)), "");
  }

  for (size_t size = 0; size <= blob.size(); ++size) {
    const GuardedBytes cut(Bytes(blob).first(size));
    PublicKeyBlobBuffer room;
    ByteWriter bits(room);
    ALG_ID algorithm = 0;
    Bytes parameters;
    ASSERT_EQ(tls_pubkey_blob_to_info(cut.bytes(), algorithm, parameters, bits), size == blob.size());
    if (size == blob.size()) {
      EXPECT_EQ(to_vector(parameters) + bits.written(), defaults + key_bits);
    }
  }
}

bool converts_back(Bytes blob) {
  const GuardedBytes guarded(blob);
  PublicKeyBlobBuffer room;
  ByteWriter bits(room);
  ALG_ID algorithm = 0;
  Bytes parameters;
  return tls_pubkey_blob_to_info(guarded.bytes(), algorithm, parameters, bits);
}

// Of a key's OCTET STRING and its parameters' SEQUENCE, both directions take the universal primitive or
// constructed tag alone, and a definite length of up to two octets.
TEST(TlsPublicKeys, TheReaderTakesEachElementOnlyWithItsOwnTagAndLengthForm) {
  const ByteVector key = pattern(128);
  const std::string blob = to_hex(KEY_BLOB_HEADER + DEFAULT_PARAMETERS + key);
  EXPECT_EQ(blob_of(DEFAULT_PARAMETERS, from_hex("0481 80") + key), blob);
  EXPECT_EQ(blob_of(DEFAULT_PARAMETERS, from_hex("0482 0080") + key), blob);
  for (const char* header : {"2481 80", "4481 80", "8481 80", "c481 80", "0381 80", "0480", "0483 000080",
                             "0484 00000080", "04ff"}) {
    EXPECT_EQ(blob_of(DEFAULT_PARAMETERS, from_hex(header) + key + from_hex("0000")), "") << header;
  }

  const Bytes contents = Bytes(DEFAULT_PARAMETERS).subspan(2);
  for (const char* header : {"3112", "1012", "7012", "b012", "f012", "3080", "3013", "3083 000012"}) {
    SCOPED_TRACE(header);
    const ByteVector parameters = from_hex(header) + contents;
    EXPECT_EQ(blob_of(parameters, der(0x04, key)), "");
    EXPECT_FALSE(converts_back(KEY_BLOB_HEADER + parameters + key));
  }
  // In a blob only the length tells where the parameters end; in a certificate they are all of their field.
  EXPECT_EQ(blob_of(from_hex("3011") + contents, der(0x04, key)), "");
  EXPECT_TRUE(converts_back(KEY_BLOB_HEADER + from_hex("3081 12") + contents + key));
  EXPECT_TRUE(converts_back(KEY_BLOB_HEADER + DEFAULT_PARAMETERS + key));
}

}  // namespace
