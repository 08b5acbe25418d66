// The key service as any local program can reach it. The requests are written out by hand, so they hold the
// wire form still, and can say what no stub would. Those of procedures 0 to 24 are what the first clients
// send.
#include <random>

#include "service/rpc/binding.h"
#include "service/rpc/endpoint.h"
#include "tests/system/application.h"

namespace {

using Words = std::vector<DWORD>;

Words operator+(Words front, const Words& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

constexpr DWORD PRESENT = 0x20000;  // a pointer that is not null
constexpr DWORD ABSENT = 0;
constexpr DWORD FOUR_BYTES = 0x64636261;

// clang-format off
enum Procedure : unsigned {
  ACQUIRE, RELEASE, GET_PROV_PARAM, SET_PROV_PARAM, GEN_KEY, DESTROY_KEY, CREATE_HASH, DESTROY_HASH, ENCRYPT,
  DECRYPT, DERIVE_KEY, DUPLICATE_KEY, DUPLICATE_HASH, EXPORT_KEY, GEN_RANDOM, GET_HASH_PARAM, GET_KEY_PARAM,
  GET_USER_KEY, HASH_DATA, HASH_SESSION_KEY, IMPORT_KEY, SET_HASH_PARAM, SET_KEY_PARAM, SIGN_HASH, VERIFY,
  SET_PROV_PARAM_ADDED, SET_HASH_PARAM_ADDED,
};
// clang-format on

struct Exchange {
  Procedure procedure;
  Words request;  // behind the context handle
  DWORD status;
  std::optional<Words> reply = std::nullopt;  // before the status
};

class Wire : public Installed {
 protected:
  // The reply ends with the status; a fault is a reply of its code alone.
  Words send(Procedure procedure, const Words& request) {
    static RPC_CLIENT_INTERFACE description = {
        .Length = sizeof description,
        .InterfaceId = {{0xc543e3da, 0x8450, 0x407d, {0x8b, 0x48, 0x82, 0x43, 0x0a, 0x5a, 0xf4, 0x88}},
                        {1, 0}},
        .TransferSyntax = {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}},
                           {2, 0}}};
    RPC_MESSAGE message = {.Handle = binding.get(),
                           .BufferLength = static_cast<unsigned>(request.size() * sizeof(DWORD)),
                           .ProcNum = procedure,
                           .RpcInterfaceInformation = &description};
    if (const DWORD status = I_RpcGetBuffer(&message)) return {status};
    std::ranges::copy(request, static_cast<DWORD*>(message.Buffer));
    const DWORD status = I_RpcSendReceive(&message);
    const auto* words = static_cast<DWORD*>(message.Buffer);
    Words reply = status ? Words{status} : Words(words, words + message.BufferLength / sizeof(DWORD));
    I_RpcFreeBuffer(&message);
    return reply;
  }

  Words succeed(Procedure procedure, const Words& request) {
    Words reply = send(procedure, request);
    SetLastError(reply.back());
    check(reply.back() == ERROR_SUCCESS, "a request");
    reply.pop_back();
    return reply;
  }

  void check_all(const std::vector<Exchange>& exchanges) {
    for (const Exchange& exchange : exchanges) {
      SCOPED_TRACE(testing::Message() << exchange.procedure << testing::PrintToString(exchange.request));
      Words reply = send(exchange.procedure, context + exchange.request);
      EXPECT_EQ(reply.back(), exchange.status);
      reply.pop_back();
      if (!exchange.reply) continue;
      if (!reply.empty() && reply[0] != ABSENT && exchange.reply->at(0) == PRESENT) reply[0] = PRESENT;
      EXPECT_EQ(reply, *exchange.reply);
    }
  }

  // One request of each procedure and of each union arm.
  std::vector<Exchange> sound_requests() const {
    const Words value(8, FOUR_BYTES);
    const Words cipher_set = {17, 0, 17, 0x2E322E31, 0x2E333436, 0x2E322E32, 0x322E3133, 0};  // ...31.2
    const Words hash_set = {17, 0, 17, 0x2E322E31, 0x2E333436, 0x2E322E32, 0x302E3033, 0};    // ...30.0
    const Words hash_set_bytes = {0x2E322E31, 0x2E333436, 0x2E322E32, 0x302E3033, 0};
    const Words description = {PRESENT, 2, 0, 2, L'x'};
    return {
        {GET_PROV_PARAM, {PP_SERVICE_PROCEDURES, PRESENT, 4, 0, 4, 0}, 0, Words{PRESENT, 4, 27, 4}},
        {GET_PROV_PARAM, {PP_SERVICE_PROCEDURES, ABSENT, 0, 0}, 0, Words{ABSENT, 4}},
        {SET_PROV_PARAM_ADDED, Words{PP_HASH_PARAM_SET, PRESENT} + hash_set + Words{0}, 0},
        {GET_PROV_PARAM, Words{PP_HASH_PARAM_SET, PRESENT, 17} + Words(5) + Words{17, 0}, 0,
         Words{PRESENT, 17} + hash_set_bytes + Words{17}},
        {SET_HASH_PARAM_ADDED, {mac, HP_HASHSIZE, PRESENT, HP_HASHSIZE, 2, 0}, 0},
        {GET_HASH_PARAM, {mac, HP_HASHSIZE, PRESENT, 4, 0, 4, 0}, 0, Words{PRESENT, 4, 2, 4}},
        {SET_HASH_PARAM_ADDED,
         Words{fresh_hash, HP_OWN_PARAM_SET, PRESENT, HP_OWN_PARAM_SET, PRESENT + 4} + cipher_set + Words{0},
         code(NTE_BAD_TYPE)},
        {SET_HASH_PARAM_ADDED,
         Words{fresh_hash, HP_OWN_PARAM_SET, PRESENT, HP_OWN_PARAM_SET, PRESENT + 4} + hash_set + Words{0},
         0},
        {GET_HASH_PARAM, Words{fresh_hash, HP_OWN_PARAM_SET, PRESENT, 17} + Words(5) + Words{17, 0}, 0,
         Words{PRESENT, 17} + hash_set_bytes + Words{17}},
        {GET_PROV_PARAM, {PP_VERSION, PRESENT, 4, 0, 4, 0}, 0, Words{PRESENT, 4, 0x101, 4}},
        {SET_PROV_PARAM, {8, PRESENT, 8, 1, 2, 3, 4, 5, 0}, 0},
        {SET_PROV_PARAM, {1, PRESENT, 1, 77, 0}, code(NTE_BAD_TYPE)},
        {GEN_KEY, {ALGID_GOST_HASH, 0}, code(NTE_BAD_ALGID), Words{0}},
        {DESTROY_KEY, {0}, code(NTE_BAD_KEY)},
        {CREATE_HASH, {ALGID_GOST_MAC, key, 0}, 0},
        {DESTROY_HASH, {0}, code(NTE_BAD_HASH)},
        {SET_KEY_PARAM, {key, KP_IV, PRESENT, KP_IV, 11, 22, 0}, 0},
        {GET_KEY_PARAM, {key, KP_IV, PRESENT, 8, 0, 0, 8, 0}, 0, Words{PRESENT, 8, 11, 22, 8}},
        {SET_KEY_PARAM, {key, KP_PADDING, PRESENT, KP_PADDING, PRESENT + 4, 3, 0}, 0},
        {GET_KEY_PARAM, {key, KP_PADDING, PRESENT, 4, 0, 4, 0}, 0, Words{PRESENT, 4, 3, 4}},
        {SET_KEY_PARAM, Words{key, 104, PRESENT, 104, PRESENT + 4} + cipher_set + Words{0}, 0},
        {SET_KEY_PARAM, Words{master, KP_CLIENT_RANDOM, PRESENT, KP_CLIENT_RANDOM} + value + Words{0}, 0},
        {SET_HASH_PARAM, {prf, 6, PRESENT, 6, 4, PRESENT + 4, 4, FOUR_BYTES, 0}, 0},
        {ENCRYPT, {key, 0, TRUE, 0, 4, FOUR_BYTES, 4, 4}, 0},
        {DECRYPT, {key, 0, TRUE, 0, 4, FOUR_BYTES, 4}, 0},
        {DUPLICATE_KEY, {key, PRESENT, 9, 0}, 0},
        {DUPLICATE_HASH, {hash, ABSENT, 0}, 0},
        {EXPORT_KEY, {key, 0, SIMPLEBLOB, 0, ABSENT, 0}, code(NTE_BAD_KEY_STATE)},
        {GEN_RANDOM, {4, 4, 0}, 0},
        {GET_USER_KEY, {AT_SIGNATURE}, code(NTE_NO_KEY), Words{0}},
        {HASH_DATA, {hash, PRESENT, 4, FOUR_BYTES, 4, 0}, 0},
        {HASH_SESSION_KEY, {hash, key, 0}, 0},
        {IMPORT_KEY, {PRESENT, 8, 0x77, 0, 8, 0, 0}, code(NTE_BAD_TYPE), Words{0}},
        {SET_HASH_PARAM, Words{fresh_hash, 2, PRESENT, 2} + value + Words{0}, 0},
        {GET_HASH_PARAM, Words{fresh_hash, 2, PRESENT, 32} + Words(8) + Words{32, 0}, 0,
         Words{PRESENT, 32} + value + Words{32}},
        {DERIVE_KEY, {ALGID_GOST_CIPHER, fresh_hash, 0}, 0},
        {SIGN_HASH, Words{hash, AT_SIGNATURE} + description + Words{0, ABSENT, 0}, 0, Words{ABSENT, 64}},
        {VERIFY, Words{hash, 4, FOUR_BYTES, 4, key} + description + Words{0}, code(NTE_BAD_KEY)},
    };
  }

  static DWORD code(HRESULT error) { return error; }

  void TearDown() override { EXPECT_EQ(service_status(KEY_SERVICE_NAME).dwProcessId, service_id); }

  const DWORD service_id = service_status(KEY_SERVICE_NAME).dwProcessId;
  const RpcBinding binding = rpc_bind("VozaZuzOVI");
  const Words context = succeed(ACQUIRE, {ABSENT, CRYPT_VERIFYCONTEXT, ABSENT, ABSENT});
  const DWORD key = succeed(GEN_KEY, context + Words{ALGID_GOST_CIPHER, 0})[0];
  const DWORD master = succeed(GEN_KEY, context + Words{CALG_TLS1_MASTER, 0})[0];
  const DWORD hash = succeed(CREATE_HASH, context + Words{ALGID_GOST_HASH, 0, 0})[0];
  const DWORD mac = succeed(CREATE_HASH, context + Words{ALGID_GOST_MAC, key, 0})[0];
  const DWORD fresh_hash = succeed(CREATE_HASH, context + Words{ALGID_GOST_HASH, 0, 0})[0];
  const DWORD prf = succeed(CREATE_HASH, context + Words{CALG_TLS1PRF, master, 0})[0];
};

TEST_F(Wire, EveryProcedureHasItsForm) {
  check_all(sound_requests());
  EXPECT_EQ(send(RELEASE, context + Words{1}), context + Words{code(NTE_BAD_FLAGS)});
  EXPECT_EQ(succeed(RELEASE, context + Words{0}), Words(5));
}

TEST_F(Wire, NoMoreComesBackThanWasSent) {
  const Words untouched = {PRESENT, 4, FOUR_BYTES, 4};
  check_all({
      {GET_PROV_PARAM, {PP_NAME, PRESENT, 4, FOUR_BYTES, 4, 0}, ERROR_MORE_DATA, untouched},
      {GET_PROV_PARAM, {PP_ENUM_PARAM_SETS, PRESENT, 0, 0, 0}, ERROR_MORE_DATA, Words{PRESENT, 0, 0}},
      {GET_KEY_PARAM, {key, KP_IV, PRESENT, 4, FOUR_BYTES, 4, 0}, ERROR_MORE_DATA, untouched},
      {GET_HASH_PARAM, {hash, HP_HASHVAL, PRESENT, 4, FOUR_BYTES, 4, 0}, ERROR_MORE_DATA, untouched},
      {SIGN_HASH, {hash, AT_SIGNATURE, ABSENT, 0, PRESENT, 4, FOUR_BYTES, 4}, ERROR_MORE_DATA, untouched},
      {ENCRYPT, {key, 0, TRUE, 0, 0, 0, 0x100000}, 0, Words{0, 0}},
  });
}

TEST_F(Wire, ALengthBeyondItsArrayIsRefused) {
  for (const DWORD length : {5UL, 0x10000UL, 0xFFFFFFFFUL}) {
    const Words array = {4, FOUR_BYTES, length};
    const DWORD refused = RPC_X_BAD_STUB_DATA;
    check_all({
        {GET_PROV_PARAM, Words{PP_NAME, PRESENT} + array + Words{0}, refused, Words{}},
        {GET_HASH_PARAM, Words{prf, HP_HASHVAL, PRESENT} + array + Words{0}, refused, Words{}},
        {GET_KEY_PARAM, Words{key, KP_IV, PRESENT} + array + Words{0}, refused, Words{}},
        {ENCRYPT, Words{key, 0, TRUE, 0} + array + Words{length}, refused, Words{}},
        {DECRYPT, Words{key, 0, TRUE, 0} + array, refused, Words{}},
        {EXPORT_KEY, Words{key, 0, SIMPLEBLOB, 0, PRESENT} + array, refused, Words{}},
        {SIGN_HASH, Words{hash, AT_SIGNATURE, ABSENT, 0, PRESENT} + array, refused, Words{}},
        {GEN_RANDOM, {length, 4, FOUR_BYTES}, refused, Words{}},
        {HASH_DATA, Words{hash, PRESENT} + array + Words{0}, refused},
        {IMPORT_KEY, Words{PRESENT} + array + Words{0, 0}, refused},
        {VERIFY, Words{hash} + array + Words{key, ABSENT, 0}, refused},
        {SET_HASH_PARAM, {prf, 6, PRESENT, 6, length, PRESENT + 4, 4, FOUR_BYTES, 0}, refused},
        {SET_HASH_PARAM, {prf, 6, PRESENT, 6, length, ABSENT, 0}, refused},
    });
  }
}

// Otherwise the client would choose the address that the service reads from.
TEST_F(Wire, BytesCannotPassForAPointer) {
  const Words bytes(8, FOUR_BYTES);
  check_all({
      {SET_HASH_PARAM, Words{prf, HP_TLS1PRF_SEED, PRESENT, HP_HASHVAL} + bytes + Words{0},
       RPC_X_BAD_STUB_DATA},
      {SET_KEY_PARAM, Words{key, KP_PADDING, PRESENT, KP_CLIENT_RANDOM} + bytes + Words{0},
       RPC_X_BAD_STUB_DATA},
      {SET_KEY_PARAM, {key, KP_IV, PRESENT, 999, 0}, RPC_X_BAD_STUB_DATA},
      {SET_HASH_PARAM_ADDED, {hash, HP_OWN_PARAM_SET, PRESENT, HP_HASHSIZE, 0x41, 0}, RPC_X_BAD_STUB_DATA},
  });
}

TEST_F(Wire, MissingDataIsAnError) {
  const std::pair<Procedure, Words> requests[] = {
      {HASH_DATA, {hash, ABSENT, 100, 0}},
      {IMPORT_KEY, {ABSENT, 100, 0, 0}},
      {SET_PROV_PARAM, {PP_HASH_PARAM_SET, ABSENT, 0}},
      {SET_PROV_PARAM, {PP_HASH_PARAM_SET, PRESENT, PP_HASH_PARAM_SET, 0}},
      {SET_PROV_PARAM_ADDED, {PP_CIPHER_PARAM_SET, ABSENT, 0}},
      {SET_HASH_PARAM_ADDED, {mac, HP_HASHSIZE, ABSENT, 0}},
      {SET_HASH_PARAM_ADDED, {hash, HP_OWN_PARAM_SET, PRESENT, HP_OWN_PARAM_SET, ABSENT, 0}},
      {SET_HASH_PARAM_ADDED, {fresh_hash, HP_HASHVAL, PRESENT, HP_HASHVAL, 0}},
      {SET_HASH_PARAM, {mac, HP_HASHSIZE, PRESENT, HP_HASHSIZE, 0}},
      {SET_HASH_PARAM, {hash, HP_OWN_PARAM_SET, PRESENT, HP_OWN_PARAM_SET, 0}},
      {SET_HASH_PARAM, {hash, HP_PARAM_SET, PRESENT, HP_PARAM_SET, ABSENT, 0}},
      {SET_HASH_PARAM, {hash, HP_HASHVAL, ABSENT, 0}},
      {SET_HASH_PARAM, {prf, HP_TLS1PRF_LABEL, ABSENT, 0}},
      {SET_KEY_PARAM, {key, KP_IV, ABSENT, 0}},
      {SET_KEY_PARAM, {key, KP_MODE, PRESENT, KP_MODE, ABSENT, 0}},
      {SET_KEY_PARAM, {key, KP_PERMISSIONS, ABSENT, 0}},
      {SET_KEY_PARAM, {master, KP_SERVER_RANDOM, ABSENT, 0}},
  };
  for (const auto& [procedure, request] : requests) {
    EXPECT_EQ(HRESULT_FACILITY(send(procedure, context + request).back()), FACILITY_SECURITY)
        << procedure << testing::PrintToString(request);
  }
  EXPECT_NE(send(GEN_RANDOM, Words(5) + Words{4, 4, 0}).back(), 0u);
  EXPECT_NE(send(RELEASE, Words(5) + Words{0}).back(), 0u);
}

TEST_F(Wire, DamagedRequestsLeaveTheServiceRunning) {
  const std::vector<Exchange> sound = sound_requests();
  const Words odd = {0, 1, 2, 3, 6, 7, 14, 21, 26, 33, 102, 0x1000, 0x7FFFFFFF, 0xFFFFFFFF, key, master, prf};
  std::mt19937 random(2001);
  for (int round = 0; round < 3000; ++round) {
    Exchange exchange = sound[random() % sound.size()];
    Words& request = exchange.request;
    for (unsigned changes = 1 + random() % 2; changes > 0; --changes) {
      request[random() % request.size()] = odd[random() % odd.size()];
    }
    if (random() % 8 == 0) request.resize(random() % request.size());
    const DWORD status = send(exchange.procedure, context + request).back();
    ASSERT_THAT(status, testing::Not(testing::AnyOf(ERROR_NOACCESS, EXCEPTION_ACCESS_VIOLATION,
                                                    RPC_S_CALL_FAILED, RPC_S_SERVER_UNAVAILABLE)))
        << exchange.procedure << testing::PrintToString(request);
  }
  succeed(RELEASE, context + Words{0});
}

}  // namespace
