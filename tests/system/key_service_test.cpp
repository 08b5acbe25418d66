// The life of the NT key service, and of what it holds for its clients.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "companions/common/locations.h"
#include "companions/nvcsp/providers.h"
#include "support/registry.h"
#include "tests/system/application.h"

namespace {

constexpr std::string_view MARKER = "a value that marks a hash object";
constexpr size_t MARKED_HASHES = 100;

// The watchdog is stopped: it would start the key service again at a time of its own.
class KeyService : public Installed {
 protected:
  void SetUp() override {
    stop_service(INIT_SERVICE_NAME);
    ASSERT_EQ(start_service(KEY_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
    container.emplace("survivor");
    held = context_acquire(container->name(), 0);
    public_key = key_to_blob(key_generate(held, AT_SIGNATURE), PUBLICKEYBLOB);
  }

  static DWORD service_id() { return service_status(KEY_SERVICE_NAME).dwProcessId; }

  void expect_errors_until_restarted() {
    BYTE byte = 0;
    CryptProvider refused;
    EXPECT_FALSE(CryptGenRandom(held, 1, &byte));
    EXPECT_ERROR(
        CryptAcquireContextA(refused.put(), nullptr, PROVIDER_NAME, PROVIDER_TYPE, CRYPT_VERIFYCONTEXT),
        RPC_S_SERVER_UNAVAILABLE);
    expect_restart_to_serve();
  }

  void expect_restart_to_serve() {
    ASSERT_EQ(start_service(KEY_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
    EXPECT_EQ(use_container(container->name()), public_key);
    BYTE byte = 0;
    EXPECT_FALSE(CryptGenRandom(held, 1, &byte));
    EXPECT_FALSE(CryptReleaseContext(held.release(), 0));
  }

  std::optional<TemporaryContainer> container;
  CryptProvider held;
  Blob public_key;
};

size_t markers_in(HANDLE process) {
  size_t count = 0;
  MEMORY_BASIC_INFORMATION region;
  for (BYTE* at = nullptr; VirtualQueryEx(process, at, &region, sizeof region); at += region.RegionSize) {
    if (region.State != MEM_COMMIT || region.Type != MEM_PRIVATE) continue;
    std::string contents(region.RegionSize, '\0');
    if (!ReadProcessMemory(process, at, contents.data(), contents.size(), nullptr)) continue;
    for (size_t found = 0; (found = contents.find(MARKER, found)) != std::string::npos; ++found) ++count;
  }
  return count;
}

TEST(Client, DISABLED_HoldsMarkedHashes) {
  const CryptProvider provider = verifier();
  for (size_t i = 0; i < MARKED_HASHES; ++i) {
    const HCRYPTHASH hash = new_hash(provider, ALGID_GOST_HASH).release();
    ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, text_bytes(MARKER).data(), 0));
  }
  step("holding");
  Sleep(INFINITE);
}

TEST_F(KeyService, WipesWhatAKilledClientHeld) {
  const Handle service = open_process(service_id());
  Process client({built_file("key_service_test.exe"), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=Client.DISABLED_HoldsMarkedHashes"});
  ASSERT_TRUE(eventually([&] { return client.output().find("holding") != std::string::npos; }))
      << client.output();
  ASSERT_GE(markers_in(service.get()), MARKED_HASHES);
  client.kill();
  // A few stay behind in the requests that the RPC runtime has freed.
  EXPECT_TRUE(eventually([&] { return markers_in(service.get()) < MARKED_HASHES / 4; }));
  EXPECT_EQ(sign(held, {}).size(), GOST_SIGNATURE_SIZE);
}

TEST_F(KeyService, StopsCleanlyWhileAClientHoldsAContext) {
  const SERVICE_STATUS_PROCESS stopped = stop_service(KEY_SERVICE_NAME);
  EXPECT_EQ(stopped.dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_EQ(stopped.dwWin32ExitCode, DWORD{NO_ERROR});
  expect_errors_until_restarted();
}

TEST_F(KeyService, GivesErrorsWhenKilledAndThenServesTheSameContainers) {
  kill_service(KEY_SERVICE_NAME);
  expect_errors_until_restarted();
}

TEST_F(KeyService, ServesTheFirstCallOfAClientThatSleptThroughARestart) {
  kill_service(KEY_SERVICE_NAME);
  expect_restart_to_serve();
}

// One call of an enumeration with room of that size: the item, or the error.
std::string next_item(HCRYPTPROV provider, DWORD parameter, DWORD room, DWORD flags = 0) {
  std::string item(room, '\0');
  DWORD length = room;
  if (!CryptGetProvParam(provider, parameter, reinterpret_cast<BYTE*>(item.data()), &length, flags)) {
    return "error " + std::to_string(GetLastError());
  }
  return item.substr(0, length);
}

// Where the enumerations of a context stand: what each gives next, through to its end and the first again.
std::vector<std::string> items_ahead(HCRYPTPROV provider) {
  std::vector<std::string> items;
  for (const DWORD parameter : ENUMERATED_PARAMETERS) {
    for (int i = 0; i < 21; ++i) items.push_back(next_item(provider, parameter, sizeof(PROV_ENUMALGS_EX)));
  }
  return items;
}

// Moves each enumeration to a place of its own, by each way that one can move: the way of the platform's
// chain engine for the algorithms, past the end for their extended form, and a start again that a short
// buffer still makes for the parameter sets. Rooms that are too short leave the others where they are.
void walk_enumerations(HCRYPTPROV provider) {
  next_item(provider, PP_ENUMALGS, sizeof(PROV_ENUMALGS), CRYPT_FIRST);
  next_item(provider, PP_ENUMALGS, sizeof(PROV_ENUMALGS), CRYPT_NEXT);
  next_item(provider, PP_ENUMALGS, sizeof(PROV_ENUMALGS) - 1, CRYPT_FIRST);
  for (int i = 0; i < 8; ++i) next_item(provider, PP_ENUMALGS_EX, sizeof(PROV_ENUMALGS_EX));
  for (int i = 0; i < 4; ++i) next_item(provider, PP_ENUM_PARAM_SETS, sizeof(PROV_ENUMALGS_EX));
  next_item(provider, PP_ENUM_PARAM_SETS, 1, CRYPT_FIRST);
  next_item(provider, PP_ENUM_PARAM_SETS, sizeof(PROV_ENUMALGS_EX));
}

// The library gives back the service's half of a verification context that holds nothing an application could
// see, so only such a context serves after a restart. It goes on where its enumerations stood.
TEST_F(KeyService, OpensAContextThatHeldNothingAgainAsItWas) {
  const CryptProvider given_back = verifier();
  const CryptProvider holding = verifier();
  walk_enumerations(given_back);
  walk_enumerations(holding);
  const CryptHash held_hash = new_hash(holding, ALGID_GOST_HASH);
  new_hash(given_back, ALGID_GOST_HASH);

  const CryptProvider with_a_set = verifier();
  const char* set = "1.2.643.2.2.30.0";
  ASSERT_TRUE(CryptSetProvParam(with_a_set, PP_HASH_PARAM_SET, reinterpret_cast<const BYTE*>(set), 0));
  const CryptProvider showed_a_public_value = verifier();
  {
    const CryptKey key = key_generate(showed_a_public_value, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE);
    DWORD length = 0;
    ASSERT_TRUE(CryptGetKeyParam(key, KP_Y, nullptr, &length, 0));
  }
  // Newer ones that hold nothing, one more than the library keeps open.
  std::vector<CryptProvider> spares;
  for (size_t i = 0; i < SPARE_CONTEXTS; ++i) spares.push_back(verifier());

  const std::vector<std::string> expected = items_ahead(holding);
  kill_service(KEY_SERVICE_NAME);
  ASSERT_EQ(start_service(KEY_SERVICE_NAME).dwCurrentState, DWORD{SERVICE_RUNNING});
  EXPECT_EQ(items_ahead(given_back), expected);
  BYTE byte = 0;
  for (const HCRYPTPROV kept :
       {HCRYPTPROV{holding}, HCRYPTPROV{with_a_set}, HCRYPTPROV{showed_a_public_value}}) {
    EXPECT_FALSE(CryptGenRandom(kept, 1, &byte));
  }
  EXPECT_FALSE(CryptGenRandom(held, 1, &byte));
}

TEST_F(KeyService, EndsAtAFault) {
  const Handle service = open_process(service_id());
  const BrokenRandomSource broken(service_id());
  CryptKey key;
  EXPECT_FALSE(CryptGenKey(held, AT_KEYEXCHANGE, 0, key.put()));
  ASSERT_EQ(WaitForSingleObject(service.get(), 60'000), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  GetExitCodeProcess(service.get(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
  expect_errors_until_restarted();
}

TEST_F(KeyService, SaysWhyItCannotListen) {
  stop_service(KEY_SERVICE_NAME);
  {
    // Wine would let a second server share the endpoint, so the pipe behind it is taken instead.
    const Handle rival = file_handle(CreateNamedPipeA(R"(\\.\pipe\lrpc\VozaZuzOVI)", PIPE_ACCESS_DUPLEX, 0,
                                                      /*nMaxInstances=*/1, 0, 0, 0, nullptr));
    ASSERT_TRUE(rival);
    const SERVICE_STATUS_PROCESS status = start_service(KEY_SERVICE_NAME);
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
    EXPECT_THAT(status.dwWin32ExitCode, testing::AnyOf(RPC_S_DUPLICATE_ENDPOINT, RPC_S_CANT_CREATE_ENDPOINT));
  }
  expect_errors_until_restarted();
}

TEST_F(KeyService, KeepsEachUsersSeedFromTheOthers) {
  const std::string path = std::string(SUPPORT_REGISTRY_KEY) + R"(\global\USERS)";
  const RegistryKey users = registry_open(HKEY_LOCAL_MACHINE, path.c_str(), READ_CONTROL);
  ACL* list = nullptr;
  void* descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(users.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                            nullptr, &descriptor),
            DWORD{ERROR_SUCCESS});
  const LocalMemory<void> owned(descriptor);

  std::map<std::string, DWORD> grants;
  void* entry = nullptr;
  for (DWORD i = 0; GetAce(list, i, &entry); ++i) {
    auto* grant = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    char* trustee = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(&grant->SidStart, &trustee));
    grants[LocalMemory<char>(trustee).get()] = grant->Mask;
    EXPECT_TRUE(grant->Header.AceFlags & CONTAINER_INHERIT_ACE);
  }
  const decltype(grants) expected = {{"S-1-5-18", 0xF003F}, {"S-1-3-0", 0xF003F}, {"S-1-1-0", 0x2001C}};
  EXPECT_EQ(grants, expected);
}

}  // namespace
