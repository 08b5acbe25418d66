// Today's nvcsp.dll against a key service of the first release, which knows procedures 0 to 24 only: what
// that service served still reaches it as it did, and what came later fails as it did before. And the
// provider handles that the library gives out, which name their contexts only while they live.
#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>

#include <gmock/gmock.h>

#include "companions/nvcsp/providers.h"
#include "support/outside_library.h"
#include "support/provider_operations.h"
#include "tests/service/released_key_service.h"
#include "tests/support/machine.h"

namespace {

constexpr char ENDPOINT[] = "VozaZuzOVI";
constexpr RpcHash HASH = 7;

// What reached the service's parameter procedures: procedure, parameter, and the text that came with it.
struct Received {
  unsigned procedure;
  RpcWord parameter;
  std::string text;
  bool operator==(const Received&) const = default;
};

// The contexts that the service has given out and that are not released.
std::atomic<int> service_contexts = 0;

constexpr DWORD PATIENCE_MS = 10000;

// While armed, the next call of its procedure waits in the service until the test lets it go.
struct HeldCall {
  std::atomic<bool> armed = false;
  Handle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  Handle may_go{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  void wait_if_armed() {
    if (!armed.exchange(false)) return;
    SetEvent(entered.get());
    WaitForSingleObject(may_go.get(), PATIENCE_MS);
  }
};
HeldCall held_release;
HeldCall held_random;

std::mutex received_lock;
std::vector<Received> received;

void note(unsigned procedure, RpcWord parameter, const char* text = nullptr) {
  const std::lock_guard hold(received_lock);
  received.push_back({procedure, parameter, text ? text : ""});
}

std::vector<Received> take_received() {
  const std::lock_guard hold(received_lock);
  return std::exchange(received, {});
}

RPC_CSTR rpc_text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

class ReleasedService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RpcServerUseProtseqEpA(rpc_text("ncalrpc"), RPC_C_LISTEN_MAX_CALLS_DEFAULT, rpc_text(ENDPOINT),
                                     nullptr),
              RPC_S_OK);
    ASSERT_EQ(RpcServerRegisterIf(rpcmgr_KeyServiceRpc_v1_0_s_ifspec, nullptr, nullptr), RPC_S_OK);
    ASSERT_EQ(RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE), RPC_S_OK);
  }

  void SetUp() override {
#define BIND(name) ASSERT_TRUE(extlib_bind(nvcsp.get(), #name, csp.name));
    CSP_OPERATIONS(BIND)
#undef BIND
    ASSERT_TRUE(csp.CPAcquireContext(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  }

  void TearDown() override { EXPECT_TRUE(csp.CPReleaseContext(context, 0)); }

  DWORD version() const {
    DWORD value = 0;
    DWORD length = sizeof value;
    EXPECT_TRUE(csp.CPGetProvParam(context, PP_VERSION, reinterpret_cast<BYTE*>(&value), &length, 0));
    return value;
  }

  const Library nvcsp{LoadLibraryA(built_file("nvcsp.dll").c_str())};
  CspOperationTable csp = {};
  HCRYPTPROV context = 0;
};

const BYTE* text_parameter(const char* text) { return reinterpret_cast<const BYTE*>(text); }

TEST_F(ReleasedService, ServesWhatItServedAndRefusesWhatCameLater) {
  EXPECT_EQ(version(), 0x101u);
  EXPECT_TRUE(csp.CPSetProvParam(context, PP_KEYSET_SEC_DESCR, text_parameter("x"), 0));
  SetLastError(0);
  EXPECT_FALSE(csp.CPSetProvParam(context, PP_SIGN_PARAM_SET, text_parameter("1.2.643.2.2.32.3"), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_TYPE));
  EXPECT_THAT(take_received(), testing::ElementsAre(Received{3, PP_KEYSET_SEC_DESCR}));

  HCRYPTHASH hash = 0;
  ASSERT_TRUE(csp.CPCreateHash(context, ALGID_GOST_HASH, 0, 0, &hash)) << std::hex << GetLastError();
  const DWORD two = 2;
  EXPECT_FALSE(csp.CPSetHashParam(context, hash, HP_HASHSIZE, reinterpret_cast<const BYTE*>(&two), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_TYPE));
  EXPECT_TRUE(csp.CPSetHashParam(context, hash, HP_OWN_PARAM_SET, text_parameter("1.2.643.2.2.30.0"), 0));
  EXPECT_TRUE(csp.CPSetHashParam(context, hash, HP_HASH_PARAM_SET, text_parameter("1.2.643.2.2.30.1"), 0));
  EXPECT_THAT(take_received(), testing::ElementsAre(Received{21, HP_PARAM_SET, "1.2.643.2.2.30.0"},
                                                    Received{21, HP_HASH_PARAM_SET, "1.2.643.2.2.30.1"}));
  EXPECT_EQ(version(), 0x101u);
}

HRESULT error_of(BOOL succeeded) { return succeeded ? S_OK : static_cast<HRESULT>(GetLastError()); }

// A handle that names no live context is refused before it reaches the service, which refuses random bytes.
TEST_F(ReleasedService, RefusesAHandleReleasedOrMadeUp) {
  HCRYPTPROV released = 0;
  ASSERT_TRUE(csp.CPAcquireContext(&released, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  ASSERT_TRUE(csp.CPReleaseContext(released, 0));
  std::vector<HCRYPTPROV> live(4);
  for (HCRYPTPROV& handle : live) {
    ASSERT_TRUE(csp.CPAcquireContext(&handle, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  }
  live.push_back(context);

  const HCRYPTPROV newest = *std::ranges::max_element(live);
  for (const HCRYPTPROV handle :
       {released, newest + 1, newest + 4096, reinterpret_cast<HCRYPTPROV>(&csp), ~HCRYPTPROV{0}}) {
    SCOPED_TRACE(handle);
    ASSERT_EQ(std::ranges::count(live, handle), 0);
    DWORD value = 0;
    DWORD length = sizeof value;
    EXPECT_EQ(error_of(csp.CPGetProvParam(handle, PP_VERSION, reinterpret_cast<BYTE*>(&value), &length, 0)),
              NTE_BAD_UID);
    BYTE byte = 0;
    EXPECT_EQ(error_of(csp.CPGenRandom(handle, 1, &byte)), NTE_BAD_UID);
    HCRYPTHASH hash = 0;
    EXPECT_EQ(error_of(csp.CPCreateHash(handle, ALGID_GOST_HASH, 0, 0, &hash)), NTE_BAD_UID);
    EXPECT_EQ(error_of(csp.CPReleaseContext(handle, 0)), NTE_BAD_UID);
  }
  BYTE byte = 0;
  for (const HCRYPTPROV handle : live) EXPECT_EQ(error_of(csp.CPGenRandom(handle, 1, &byte)), NTE_FAIL);
  live.pop_back();
  for (const HCRYPTPROV handle : live) EXPECT_TRUE(csp.CPReleaseContext(handle, 0));
}

// Two threads release one handle, while a third uses it and a fourth acquires new contexts: one release wins,
// the other and any late use are refused, the service's context goes once, and no context gets a handle that
// was released, also once every context has been.
TEST_F(ReleasedService, ReleasesAHandleOnceAndNeverGivesItOutAgain) {
  const auto acquire = [&] {
    HCRYPTPROV handle = 0;
    EXPECT_TRUE(csp.CPAcquireContext(&handle, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
    return handle;
  };
  std::set<HCRYPTPROV> released;
  for (int round = 0; round < 100; ++round) {
    const HCRYPTPROV handle = acquire();
    std::latch start(4);
    const auto release = [&] {
      start.arrive_and_wait();
      return error_of(csp.CPReleaseContext(handle, 0));
    };
    std::future<HRESULT> first = std::async(std::launch::async, release);
    std::future<HRESULT> second = std::async(std::launch::async, release);
    std::future<HRESULT> use = std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      DWORD value = 0;
      DWORD length = sizeof value;
      return error_of(csp.CPGetProvParam(handle, PP_VERSION, reinterpret_cast<BYTE*>(&value), &length, 0));
    });
    std::future<std::vector<HCRYPTPROV>> acquired = std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      std::vector<HCRYPTPROV> handles(3);
      for (HCRYPTPROV& next : handles) next = acquire();
      return handles;
    });
    EXPECT_THAT((std::vector{first.get(), second.get()}), testing::UnorderedElementsAre(S_OK, NTE_BAD_UID));
    EXPECT_THAT(use.get(), testing::AnyOf(S_OK, NTE_BAD_UID));
    released.insert(handle);
    for (const HCRYPTPROV next : acquired.get()) {
      EXPECT_FALSE(released.contains(next));
      EXPECT_TRUE(csp.CPReleaseContext(next, 0));
      released.insert(next);
    }
  }
  EXPECT_EQ(service_contexts, 1);
  ASSERT_TRUE(csp.CPReleaseContext(context, 0));
  EXPECT_EQ(service_contexts, 0);
  released.insert(context);
  context = acquire();
  EXPECT_FALSE(released.contains(context));
  for (const HCRYPTPROV handle : released) {
    BYTE byte = 0;
    EXPECT_EQ(error_of(csp.CPGenRandom(handle, 1, &byte)), NTE_BAD_UID);
  }
}

// An acquisition that files its context among those that hold nothing gives back the oldest of them. Here
// that waits in the service while the new context's handle, made up, is released: the acquisition still holds
// its own use of the context, so it returns the handle that the release took, and the release ends the
// context.
TEST_F(ReleasedService, AnAcquisitionOutlastsAReleaseOfTheHandleThatItReturns) {
  std::vector<HCRYPTPROV> spares(SPARE_CONTEXTS - 1);  // with the fixture's own, as many as the library keeps
  for (HCRYPTPROV& handle : spares) {
    ASSERT_TRUE(csp.CPAcquireContext(&handle, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  }
  const HCRYPTPROV next = *std::ranges::max_element(spares) + 1;
  ASSERT_EQ(service_contexts, SPARE_CONTEXTS);

  held_release.armed = true;
  std::future<std::pair<HRESULT, HCRYPTPROV>> acquisition = std::async(std::launch::async, [&] {
    HCRYPTPROV handle = 0;
    const HRESULT result = error_of(csp.CPAcquireContext(&handle, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
    return std::pair(result, handle);
  });
  ASSERT_EQ(WaitForSingleObject(held_release.entered.get(), PATIENCE_MS), WAIT_OBJECT_0);
  EXPECT_EQ(error_of(csp.CPReleaseContext(next, 0)), S_OK);
  SetEvent(held_release.may_go.get());
  EXPECT_EQ(acquisition.get(), std::pair(S_OK, next));

  BYTE byte = 0;
  EXPECT_EQ(error_of(csp.CPGenRandom(next, 1, &byte)), NTE_BAD_UID);
  EXPECT_EQ(service_contexts, SPARE_CONTEXTS - 1);  // the oldest given back, and the new one released
  for (const HCRYPTPROV handle : spares) EXPECT_TRUE(csp.CPReleaseContext(handle, 0));
}

// A service that releases a context with flags, or has none, has the RPC runtime free our half of it. So a
// release with flags waits for a call in progress, here one that waits in the service, and reaches the
// service only after it.
TEST_F(ReleasedService, AReleaseWithFlagsWaitsForTheCallsInProgress) {
  HCRYPTPROV released = 0;
  ASSERT_TRUE(csp.CPAcquireContext(&released, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  take_received();
  held_random.armed = true;
  std::future<HRESULT> call = std::async(std::launch::async, [&] {
    BYTE byte = 0;
    return error_of(csp.CPGenRandom(released, 1, &byte));
  });
  ASSERT_EQ(WaitForSingleObject(held_random.entered.get(), PATIENCE_MS), WAIT_OBJECT_0);
  std::future<HRESULT> release =
      std::async(std::launch::async, [&] { return error_of(csp.CPReleaseContext(released, 1)); });
  EXPECT_EQ(release.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  SetEvent(held_random.may_go.get());
  EXPECT_EQ(call.get(), NTE_FAIL);  // as this service answers, once it has let the call go
  EXPECT_EQ(release.get(), S_OK);
  EXPECT_THAT(take_received(), testing::ElementsAre(Received{14, 0}, Received{1, 1}));
}

}  // namespace

// The service: the parameter procedures note what they receive, and the rest refuse.
extern "C" {

RpcStatus rpcmgr_acquire_context(KeyServiceContext* context, RpcContainerName /*container*/,
                                 RpcWord /*flags*/, const char* /*ignored1*/, const char* /*ignored2*/) {
  static int service_context = 0;
  *context = &service_context;
  ++service_contexts;
  return ERROR_SUCCESS;
}

RpcStatus rpcmgr_release_context(KeyServiceContext* context, RpcWord flags) {
  held_release.wait_if_armed();
  note(1, flags);
  *context = nullptr;
  --service_contexts;
  return ERROR_SUCCESS;
}

void __RPC_USER rpcmgr_context_rundown(KeyServiceContext /*context*/) { --service_contexts; }

RpcStatus rpcmgr_get_prov_param(KeyServiceContext /*context*/, RpcWord parameter, byte* data, RpcWord* length,
                                RpcWord /*flags*/) {
  constexpr DWORD VERSION = 0x101;
  if (parameter != PP_VERSION) return NTE_BAD_TYPE;
  if (data && *length >= sizeof VERSION) std::memcpy(data, &VERSION, sizeof VERSION);
  *length = sizeof VERSION;
  return ERROR_SUCCESS;
}

RpcStatus rpcmgr_set_prov_param(KeyServiceContext /*context*/, RpcWord parameter, RpcProvParamData* /*data*/,
                                RpcWord /*flags*/) {
  note(3, parameter);
  return parameter == PP_KEYSET_SEC_DESCR ? ERROR_SUCCESS : NTE_BAD_TYPE;
}

RpcStatus rpcmgr_create_hash(KeyServiceContext /*context*/, RpcWord /*algorithm*/, RpcKey /*key*/,
                             RpcWord /*flags*/, RpcHash* hash) {
  *hash = HASH;
  return ERROR_SUCCESS;
}

RpcStatus rpcmgr_set_hash_param(KeyServiceContext /*context*/, RpcHash hash, RpcWord parameter,
                                RpcHashParamData* data, RpcWord /*flags*/) {
  if (hash != HASH || !data) return NTE_FAIL;
  const bool text = parameter == HP_PARAM_SET || parameter == HP_HASH_PARAM_SET;
  note(21, parameter, text ? data->arm.param_set.text : nullptr);
  return ERROR_SUCCESS;
}

RpcStatus rpcmgr_gen_key(KeyServiceContext, RpcWord, RpcWord, RpcKey* key) { return *key = 0, NTE_FAIL; }
RpcStatus rpcmgr_destroy_key(KeyServiceContext, RpcKey) { return NTE_FAIL; }
RpcStatus rpcmgr_destroy_hash(KeyServiceContext, RpcHash) { return ERROR_SUCCESS; }
RpcStatus rpcmgr_encrypt(KeyServiceContext, RpcKey, RpcHash, LONG, RpcWord, byte*, RpcWord*, RpcWord) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_decrypt(KeyServiceContext, RpcKey, RpcHash, LONG, RpcWord, byte*, RpcWord*) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_derive_key(KeyServiceContext, RpcWord, RpcHash, RpcWord, RpcKey* key) {
  return *key = 0, NTE_FAIL;
}
RpcStatus rpcmgr_duplicate_key(KeyServiceContext, RpcKey, RpcWord*, RpcWord, RpcKey* copy) {
  return *copy = 0, NTE_FAIL;
}
RpcStatus rpcmgr_duplicate_hash(KeyServiceContext, RpcHash, RpcWord*, RpcWord, RpcHash* copy) {
  return *copy = 0, NTE_FAIL;
}
RpcStatus rpcmgr_export_key(KeyServiceContext, RpcKey, RpcKey, RpcWord, RpcWord, byte*, RpcWord*) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_gen_random(KeyServiceContext /*context*/, RpcWord /*length*/, byte* /*data*/) {
  held_random.wait_if_armed();
  note(14, 0);
  return NTE_FAIL;
}
RpcStatus rpcmgr_get_hash_param(KeyServiceContext, RpcHash, RpcWord, byte*, RpcWord*, RpcWord) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_get_key_param(KeyServiceContext, RpcKey, RpcWord, byte*, RpcWord*, RpcWord) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_get_user_key(KeyServiceContext, RpcWord, RpcKey* key) { return *key = 0, NTE_FAIL; }
RpcStatus rpcmgr_hash_data(KeyServiceContext, RpcHash, byte*, RpcWord, RpcWord) { return NTE_FAIL; }
RpcStatus rpcmgr_hash_session_key(KeyServiceContext, RpcHash, RpcKey, RpcWord) { return NTE_FAIL; }
RpcStatus rpcmgr_import_key(KeyServiceContext, const byte*, RpcWord, RpcKey, RpcWord, RpcKey* key) {
  return *key = 0, NTE_FAIL;
}
RpcStatus rpcmgr_set_key_param(KeyServiceContext, RpcKey, RpcWord, RpcKeyParamData*, RpcWord) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_sign_hash(KeyServiceContext, RpcHash, RpcWord, const wchar_t*, RpcWord, byte*, RpcWord*) {
  return NTE_FAIL;
}
RpcStatus rpcmgr_verify_signature(KeyServiceContext, RpcHash, const byte*, RpcWord, RpcKey, const wchar_t*,
                                  RpcWord) {
  return NTE_FAIL;
}

void* __RPC_USER MIDL_user_allocate(size_t size) { return std::calloc(1, size); }
void __RPC_USER MIDL_user_free(void* block) { std::free(block); }

}  // extern "C"
