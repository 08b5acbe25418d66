// The self-tests as the kernel runs them, and what their gate does to the operations.
#include <map>

#include "core/tester.h"
#include "tests/kernel/keys.h"
#include "tests/support/key_media.h"

namespace {

DWORD long_ago() { return GetTickCount() - SELFTEST_VALIDITY_MS - 1; }

// The tests fail on one set until the end of the scope.
class FailedRun {
 public:
  explicit FailedRun(const char* oid) : set_(param_lookup(PARAM_KIND_ANY, oid)) {
    const Damage damage(*set_->main);
    tester_run();
  }
  ~FailedRun() { tester_run(); }

 private:
  ParamSetRef set_;
};

// A good call of each operation. Those whose flags must be 0, or mean nothing, get `flags`.
struct GoodCalls {
  GoodCalls() { generate_key(context, AT_SIGNATURE); }

  std::map<std::string, HRESULT> failures(DWORD flags = 0) {
    std::map<std::string, HRESULT> codes;
    BYTE data[256] = {};
    DWORD length;
    ULONG_PTR out = 0;
#define CALL(operation, ...) \
  length = sizeof data;      \
  if (!operation(__VA_ARGS__)) codes[#operation] = GetLastError()
    CALL(CPAcquireContext, &out, nullptr, CRYPT_VERIFYCONTEXT, nullptr);
    CPReleaseContext(out, 0);
    CALL(CPReleaseContext, spare, flags);
    CALL(CPGetProvParam, context, PP_NAME, data, &length, flags);
    CALL(CPSetProvParam, context, PP_KEYSET_SEC_DESCR, nullptr, flags);
    CALL(CPGenKey, context, ALGID_GOST_CIPHER, 0, &out);
    CALL(CPCreateHash, context, CALG_MD5, 0, flags, &out);
    CALL(CPEncrypt, context, key, 0, TRUE, flags, data, &length, length);
    CALL(CPDecrypt, context, key, 0, TRUE, flags, data, &length);
    CALL(CPDuplicateKey, context, key, nullptr, flags, &out);
    CALL(CPDuplicateHash, context, hash, nullptr, flags, &out);
    CALL(CPExportKey, context, pair, 0, PUBLICKEYBLOB, flags, data, &length);
    CALL(CPImportKey, context, blob.data(), blob.size(), 0, 0, &out);
    CALL(CPGenRandom, context, length, data);
    CALL(CPGetKeyParam, context, key, KP_IV, data, &length, flags);
    CALL(CPSetKeyParam, context, key, KP_IV, data, flags);
    CALL(CPGetUserKey, context, AT_SIGNATURE, &out);
    CALL(CPSignHash, context, hash, AT_KEYEXCHANGE, nullptr, flags, data, &length);
    CALL(CPVerifySignature, context, hash, signature.data(), signature.size(), pair, nullptr, flags);
    CALL(CPSetHashParam, context, hash, HP_REOPEN, nullptr, flags);
    CALL(CPHashData, context, hash, data, length, flags);
    CALL(CPHashSessionKey, context, hash, key, 0);  // its flags name pads
    CALL(CPGetHashParam, context, hash, HP_HASHVAL, data, &length, flags);
    CALL(CPDeriveKey, context, ALGID_GOST_CIPHER, hash, 0, &out);
    CALL(CPDestroyKey, context, key);
    CALL(CPDestroyHash, context, hash);
#undef CALL
    return codes;
  }

  const ScratchMedia media;
  const Context context{"gate", CRYPT_NEWKEYSET};
  const Context spare;
  const Key key = generate_key(context, ALGID_GOST_CIPHER);
  const Key pair = generate_key(context, AT_KEYEXCHANGE);
  const ByteVector blob = export_key(pair, PUBLICKEYBLOB);
  const Hash hash = create_hash(context);
  const ByteVector signature = sign(hash, AT_KEYEXCHANGE);
};

const std::map<std::string, HRESULT> REFUSALS = {{"CPAcquireContext", NTE_KEYSET_ENTRY_BAD},
                                                 {"CPGenKey", NTE_FAIL},
                                                 {"CPCreateHash", NTE_BAD_ALGID},
                                                 {"CPEncrypt", NTE_FAIL},
                                                 {"CPDecrypt", NTE_FAIL},
                                                 {"CPDeriveKey", NTE_FAIL},
                                                 {"CPExportKey", NTE_BAD_KEY_STATE},
                                                 {"CPHashData", NTE_FAIL},
                                                 {"CPHashSessionKey", NTE_FAIL},
                                                 {"CPImportKey", NTE_BAD_TYPE},
                                                 {"CPSignHash", NTE_NO_KEY},
                                                 {"CPVerifySignature", NTE_BAD_SIGNATURE}};

// Each operation that takes no flags refuses any bit. Setting a key parameter and the provider's parameters
// ignore them.
TEST(Flags, AreRefusedByEachOperationThatTakesNone) {
  std::map<std::string, HRESULT> refused = {
      {"CPReleaseContext", NTE_BAD_FLAGS},
      {"CPCreateHash", NTE_BAD_FLAGS},
      {"CPEncrypt", NTE_BAD_FLAGS},
      {"CPDecrypt", NTE_BAD_FLAGS},
      {"CPDuplicateKey", NTE_BAD_KEY},
      {"CPDuplicateHash", NTE_BAD_HASH},
      {"CPExportKey", NTE_BAD_FLAGS},
      {"CPGetKeyParam", NTE_BAD_FLAGS},
      {"CPSignHash", NTE_BAD_FLAGS},
      {"CPVerifySignature", NTE_BAD_FLAGS},
      {"CPSetHashParam", NTE_BAD_FLAGS},
      {"CPHashData", NTE_BAD_FLAGS},
      {"CPGetHashParam", NTE_BAD_FLAGS},
      {"CPHashSessionKey", NTE_BAD_HASH_STATE}};  // the hash stayed finished
  for (const DWORD flags : {0x1u, 0x40000u, 0x80000000u}) {
    EXPECT_EQ(GoodCalls().failures(flags), refused) << flags;
  }
}

TEST(Gate, StaysOpenAfterARunOnAllTestedSets) {
  GoodCalls calls;
  tester_run();
  EXPECT_EQ(tester_result_bits(SELFTEST_ALL_PASSED), SELFTEST_ALL_PASSED);
  EXPECT_TRUE(calls.failures().empty());
}

TEST(Gate, ClosesForTwelveOperationsWhenATableIsDamaged) {
  for (const char* oid : {"1.2.643.2.2.30.0", "1.2.643.2.2.30.1", "1.2.643.2.2.31.0"}) {
    GoodCalls calls;
    const FailedRun run(oid);
    EXPECT_EQ(calls.failures(), REFUSALS) << oid;
    EXPECT_EQ(calls.context.word(PP_DETAIL_CODE), 0x704u);
  }
}

// The run walks every set that has tests of its own: a damage in the last of them closes the gate too. Of the
// cipher sets only the test set has any.
TEST(Gate, ClosesWhicheverTestedSetIsDamaged) {
  const Context context;
  const std::pair<const char*, HRESULT> sets[] = {
      {"1.2.643.2.2.30.0", NTE_FAIL}, {"1.2.643.2.2.30.1", NTE_FAIL}, {"1.2.643.2.2.31.0", NTE_FAIL},
      {"1.2.643.2.2.31.1", S_OK},     {"1.2.643.2.2.32.0", NTE_FAIL}, {"1.2.643.2.2.32.2", NTE_FAIL},
      {"1.2.643.2.2.30.2", S_OK},     {"1.2.643.2.2.33.1", S_OK}};
  for (const auto& [oid, code] : sets) {
    const FailedRun run(oid);
    EXPECT_EQ(generate_error(context, ALGID_GOST_CIPHER), code) << oid;
  }
  EXPECT_EQ(generate_error(context, ALGID_GOST_CIPHER), S_OK);
}

TEST(Gate, ClosesForTheSameTwelveWhenTheLastRunIsTooOld) {
  GoodCalls calls;
  tester_run(long_ago);
  EXPECT_EQ(calls.failures(), REFUSALS);
  tester_run();
}

TEST(Gate, OverridesABadArgumentButNotABadHandleAndUndoesOnlyANewContext) {
  const Context context;
  const Hash hash = create_hash(context);
  const size_t handles = kernel_handle_count();
  tester_run(long_ago);
  EXPECT_EQ(error_of(CPHashData(context, hash, nullptr, 0, 1)), NTE_FAIL);
  EXPECT_EQ(error_of(CPHashData(context, 0, nullptr, 0, 1)), NTE_BAD_HASH);
  EXPECT_EQ(error_of(CPHashData(0, hash, nullptr, 0, 1)), NTE_BAD_UID);

  HCRYPTPROV provider = 0;
  EXPECT_FALSE(CPAcquireContext(&provider, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  EXPECT_EQ(kernel_handle_count(), handles);
  EXPECT_EQ(generate_error(context, ALGID_GOST_CIPHER), NTE_FAIL);
  EXPECT_EQ(kernel_handle_count(), handles + 1);
  tester_run();
}

TEST(Gate, AModeThatFailedItsTestLeavesZerosInPlaceOfThePlaintext) {
  const Context context;
  const Key key = generate_key(context, ALGID_GOST_CIPHER);
  const FailedRun run("1.2.643.2.2.31.0");
  for (const DWORD mode : {KEY_MODE_COUNTER, KEY_MODE_CFB, KEY_MODE_CFB}) {
    key.set_word(KP_MODE, mode);
    ByteVector data = SOME_KEY;
    DWORD length = data.size();
    EXPECT_FALSE(CPEncrypt(context, key, 0, FALSE, 0, data.data(), &length, length));
    EXPECT_EQ(data, ByteVector(data.size()));
  }
}

}  // namespace
