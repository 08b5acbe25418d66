// The manager routines over the real kernel, under a host whose impersonation can be made to fail.
#include <atomic>
#include <future>

#include <gmock/gmock.h>

#include "core/heaps.h"
#include "kernel/host.h"
#include "service/nt/trace.h"
#include "service/rpc/blocks.h"
#include "service/rpc/server.h"
#include "support/fault_guard.h"
#include "support/provider.h"
#include "tests/support/machine.h"

namespace {

std::atomic<bool> impersonation_works = true;
std::atomic<DWORD> impersonation_refusal = RPC_S_NO_CONTEXT_AVAILABLE;  // the code of a failed one
std::atomic<int> impersonations = 0;                                    // that have not been reverted

class Managers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    register_app_path("kcsupport.dll");
    register_app_path("kcrandom.dll");
    kernel_global_lock_init();
  }

  void TearDown() override {
    impersonation_works = true;
    impersonation_refusal = RPC_S_NO_CONTEXT_AVAILABLE;
    EXPECT_EQ(impersonations, 0);
  }

  static KeyServiceContext acquire() {
    KeyServiceContext context = nullptr;
    EXPECT_EQ(rpcmgr_acquire_context(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr), 0u);
    return context;
  }

  static RpcStatus generate_key(KeyServiceContext context) {
    RpcKey key = 0;
    return rpcmgr_gen_key(context, ALGID_GOST_CIPHER, 0, &key);
  }
};

TEST_F(Managers, WithoutTheClientsIdentityNothingRunsButTheRundown) {
  KeyServiceContext context = acquire();
  const size_t use = cspmem_use();

  impersonation_works = false;
  const RpcStatus refused = RPC_S_NO_CONTEXT_AVAILABLE;
  KeyServiceContext other = nullptr;
  EXPECT_EQ(rpcmgr_acquire_context(&other, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr), refused);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(generate_key(context), refused);
  EXPECT_EQ(rpcmgr_release_context(&context, 0), refused);
  EXPECT_EQ(cspmem_use(), use);

  ASSERT_NE(context, nullptr);
  rpcmgr_context_rundown(context);
  EXPECT_LT(cspmem_use(), use);
  impersonation_works = true;
  EXPECT_EQ(generate_key(context), static_cast<RpcStatus>(NTE_BAD_UID));
}

// Windows lets calls on one context handle run at once. Wine does not, so this cannot be a system test.
// A failure is never reported as a success, also when it leaves no code.
TEST_F(Managers, AFailureWithoutACodeIsReportedAsNteFail) {
  KeyServiceContext context = acquire();
  impersonation_works = false;
  impersonation_refusal = ERROR_SUCCESS;
  KeyServiceContext other = nullptr;
  EXPECT_EQ(rpcmgr_acquire_context(&other, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr),
            RpcStatus(NTE_FAIL));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(generate_key(context), RpcStatus(NTE_FAIL));
  impersonation_works = true;
  EXPECT_EQ(rpcmgr_release_context(&context, 0), 0u);
}

TEST_F(Managers, CallsThatRaceWithAReleaseFindTheContextOrFindItUnknown) {
  for (int round = 0; round < 50; ++round) {
    KeyServiceContext context = acquire();
    std::atomic<int> calls = 0;
    std::vector<std::future<RpcStatus>> callers;
    for (int i = 0; i < 4; ++i) {
      callers.push_back(std::async(std::launch::async, [&calls, context] {
        RpcStatus status = 0;
        while ((status = rpcmgr_destroy_key(context, 0)) == static_cast<RpcStatus>(NTE_BAD_KEY)) ++calls;
        return status;
      }));
    }
    while (calls < 8) Sleep(0);
    EXPECT_EQ(rpcmgr_release_context(&context, 0), 0u);
    EXPECT_EQ(context, nullptr);
    for (auto& caller : callers) EXPECT_EQ(caller.get(), static_cast<RpcStatus>(NTE_BAD_UID));
  }
}

TEST_F(Managers, HashedDataAndPrivateValuesAreWipedFromTheRequest) {
  const KeyServiceContext context = acquire();
  const Owned<byte, rpc_block_free> block(static_cast<byte*>(rpc_block_allocate(GOST_KEY_SIZE)));
  const MutableBytes secret(block.get(), GOST_KEY_SIZE);
  RpcHash hash = 0;
  RpcKey pair = 0;
  ASSERT_EQ(rpcmgr_create_hash(context, ALGID_GOST_HASH, 0, 0, &hash), 0u);
  ASSERT_EQ(rpcmgr_gen_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN, &pair), 0u);

  copy_bytes(secret, pattern(GOST_KEY_SIZE));
  EXPECT_EQ(rpcmgr_hash_data(context, hash, secret.data(), GOST_KEY_SIZE, 0), 0u);
  EXPECT_EQ(to_vector(secret), ByteVector(GOST_KEY_SIZE));

  copy_bytes(secret, pattern(GOST_KEY_SIZE));
  RpcKeyParamData x = {KP_X, {.private_value = {GOST_KEY_SIZE, secret.data()}}};
  EXPECT_EQ(rpcmgr_set_key_param(context, pair, KP_X, &x, 0), 0u);
  EXPECT_EQ(to_vector(secret), ByteVector(GOST_KEY_SIZE));
}

// A blob may not claim more than the request's block holds; one that fills it is served.
TEST_F(Managers, ABlobIsServedUpToTheEndOfItsBlockAndNoFurther) {
  const KeyServiceContext context = acquire();
  const Owned<byte, rpc_block_free> block(static_cast<byte*>(rpc_block_allocate(GOST_KEY_SIZE)));
  copy_bytes({block.get(), GOST_KEY_SIZE}, pattern(GOST_KEY_SIZE));
  RpcKey pair = 0;
  ASSERT_EQ(rpcmgr_gen_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN, &pair), 0u);
  RpcKeyParamData x = {KP_X, {.private_value = {GOST_KEY_SIZE + 1, block.get()}}};
  EXPECT_EQ(rpcmgr_set_key_param(context, pair, KP_X, &x, 0), RpcStatus{RPC_X_BAD_STUB_DATA});
  x.arm.private_value.count = GOST_KEY_SIZE;
  EXPECT_EQ(rpcmgr_set_key_param(context, pair, KP_X, &x, 0), 0u);

  // An array for an answer, likewise.
  constexpr RpcWord ROOM = 64;
  const Owned<byte, rpc_block_free> answer(static_cast<byte*>(rpc_block_allocate(ROOM)));
  RpcWord length = ROOM + 1;
  const auto get_name = [&] { rpcmgr_get_prov_param(context, PP_NAME, answer.get(), &length, 0); };
  EXPECT_EQ(fault_guard(get_name), Fault{RPC_X_BAD_STUB_DATA});
  length = ROOM;
  EXPECT_EQ(fault_guard(get_name), std::nullopt);
  EXPECT_STREQ(reinterpret_cast<char*>(answer.get()), "Norvane Cryptographic Service Provider");
}

// What the stubs allocate for a request: up to 16 MiB.
TEST(Blocks, AreAllocatedUpToSixteenMebibytes) {
  constexpr size_t LARGEST = 16 << 20;
  const Owned<void, rpc_block_free> largest(rpc_block_allocate(LARGEST));
  ASSERT_NE(largest.get(), nullptr);
  EXPECT_EQ(rpc_block_size(largest.get()), LARGEST);
  EXPECT_EQ(rpc_block_allocate(LARGEST + 1), nullptr);
}

std::string traced;

LONG WINAPI catch_debug_output(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (record.ExceptionCode == DBG_PRINTEXCEPTION_C) {
    traced = reinterpret_cast<char*>(record.ExceptionInformation[1]);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(Trace, ALongLineIsCutButStillALineAndTheLastErrorStays) {
  const Owned<void, RemoveVectoredExceptionHandler> handler(
      AddVectoredExceptionHandler(1, catch_debug_output));
  SetLastError(NTE_PERM);
  svc_trace("nvkeysrv! %s\n", std::string(600, 'x').c_str());
  EXPECT_TRUE(last_error_is(NTE_PERM));
  EXPECT_EQ(traced, "nvkeysrv! " + std::string(500, 'x') + "\n");
  svc_trace("returned %#x\n", 1740);
  EXPECT_EQ(traced, "returned 0x6cc\n");
}

}  // namespace

bool ServiceImpersonate() {
  if (!impersonation_works) return fail(impersonation_refusal);
  ++impersonations;
  return true;
}

void ServiceRevert() { --impersonations; }
void ServiceExit() { ADD_FAILURE() << "the kernel stopped"; }

void* __RPC_USER MIDL_user_allocate(size_t size) { return rpc_block_allocate(size); }
void __RPC_USER MIDL_user_free(void* block) { rpc_block_free(block); }
