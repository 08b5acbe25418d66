// Acquisition, handles and provider parameters.
#include <algorithm>
#include <set>

#include "core/heaps.h"
#include "kernel/operation_rules.h"
#include "tests/kernel/keys.h"
#include "tests/support/core_setup.h"

namespace {

TEST(Acquisition, ChecksItsFlagsAndItsName) {
  const std::string too_long(65, 'n');
  const struct {
    const char* name;
    DWORD flags;
    HRESULT code;
  } cases[] = {
      {"", CRYPT_VERIFYCONTEXT | CRYPT_SILENT | 0x100, S_OK},
      {"named", CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
      {nullptr, 0x80000000, NTE_BAD_FLAGS},
      {nullptr, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, NTE_BAD_FLAGS},
      {"named", CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, NTE_BAD_FLAGS},
      {too_long.c_str(), 0, NTE_BAD_KEYSET_PARAM},
      {too_long.c_str(), CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
      {too_long.c_str(), CRYPT_DELETEKEYSET, NTE_BAD_KEYSET_PARAM},
      {"$reboot$", CRYPT_DELETEKEYSET, S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(acquisition_error(c.name, c.flags), c.code) << std::hex << c.flags;
  EXPECT_EQ(error_of(CPAcquireContext(nullptr, nullptr, CRYPT_VERIFYCONTEXT, nullptr)), NTE_KEYSET_ENTRY_BAD);
}

TEST(Acquisition, EveryContextHasADefaultKeyAndRandomBytesOfItsOwn) {
  std::set<ByteVector> seen = {ByteVector(GOST_KEY_SIZE)};
  for (const DWORD flags : {0, 0, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET}) {
    const Context context(nullptr, CRYPT_VERIFYCONTEXT | flags);
    EXPECT_EQ(context.text(PP_CONTAINER), flags ? "$TempMachineContext$" : "$TempUserContext$");
    const auto& key = std::get<SessionKey>(record_of(context).default_key->part);
    EXPECT_TRUE(seen.insert(revealed(*key.cipher->key_as_set)).second);
    ByteVector random(GOST_KEY_SIZE);
    ASSERT_TRUE(CPGenRandom(context, random.size(), random.data()));
    EXPECT_TRUE(seen.insert(random).second);
  }
}

TEST(Release, TakesTheContextsObjectsWithItUnlessItIsRefused) {
  const Context first;  // the kernel, and a handle table that is large enough
  const auto fill = [](const Context& context) {
    for (const ALG_ID key : {ALGID_GOST_CIPHER, ALG_ID{CALG_TLS1_MASTER}, ALGID_EPHEMERAL_EXCHANGE}) {
      EXPECT_EQ(generate_error(context, key), S_OK);
    }
    EXPECT_EQ(create_hash_error(context, ALGID_GOST_HASH), S_OK);
  };
  fill(Context());
  const size_t use = cspmem_use();
  const size_t handles = kernel_handle_count();

  const Context context;
  EXPECT_LT(cspmem_use() - use, 8 * 1024u);
  fill(context);
  EXPECT_EQ(error_of(CPReleaseContext(context, 1)), NTE_BAD_FLAGS);
  EXPECT_EQ(kernel_handle_count(), handles + 5);
  EXPECT_TRUE(CPReleaseContext(context, 0));
  EXPECT_EQ(kernel_handle_count(), handles);
  EXPECT_EQ(cspmem_use(), use);
  EXPECT_EQ(error_of(CPReleaseContext(context, 0)), NTE_BAD_UID);
}

// A handle with its top bit set. On x64 that bit lies beyond the 32 that handles are made of, so a kernel
// that cut handles short would take it for the handle without it.
constexpr HCRYPTKEY TOP_BIT = HCRYPTKEY{1} << (8 * sizeof(HCRYPTKEY) - 1);

TEST(Handles, NameOnlyALiveObjectOfTheirClassInTheirContext) {
  const Context context, other;
  const Key key = generate_key(context, ALGID_GOST_CIPHER);
  const Key foreign = generate_key(other, ALGID_GOST_CIPHER);
  const Hash hash = create_hash(context);
  const HCRYPTKEY destroyed = generate_key(context, ALGID_GOST_CIPHER);
  DWORD length = 0;

  for (const HCRYPTKEY bad : {HCRYPTKEY{0}, destroyed, HCRYPTKEY{foreign}, HCRYPTKEY{hash},
                              HCRYPTKEY{context}, key | TOP_BIT, key + 0x10000}) {
    EXPECT_EQ(error_of(CPGetKeyParam(context, bad, KP_ALGID, nullptr, &length, 0)), NTE_BAD_KEY) << bad;
  }
  EXPECT_EQ(error_of(CPHashData(context, key, nullptr, 0, 0)), NTE_BAD_HASH);
  EXPECT_EQ(error_of(CPDestroyHash(context, key)), NTE_BAD_HASH);
  EXPECT_EQ(error_of(CPDestroyKey(context, context)), NTE_BAD_KEY);
  EXPECT_EQ(error_of(CPReleaseContext(key, 0)), NTE_BAD_UID);

  EXPECT_TRUE(CPDestroyKey(context, hash));
  EXPECT_EQ(error_of(CPDestroyHash(context, hash)), NTE_BAD_HASH);
}

// The table is every caller's, and so are the blocks that its growth takes.
TEST(Handles, AreNeverIssuedTwiceAndSurviveTheTablesGrowthWhichNoCallerPaysFor) {
  const Context context;
  const HeapCount& charged = record_of(context).account->memory;
  const ptrdiff_t charged_before = charged;
  const size_t use = cspmem_use();
  {
    std::vector<std::pair<Key, DWORD>> kept;
    HCRYPTKEY last = context;
    for (DWORD i = 0; i < 3000; ++i) {
      Key key = generate_key(context, ALGID_GOST_CIPHER);
      ASSERT_GT(HCRYPTKEY{key}, std::exchange(last, key));
      key.set_word(KP_PADDING, i);
      if (i % 7 == 0) kept.emplace_back(std::move(key), i);
    }
    for (const auto& [key, mark] : kept) EXPECT_EQ(key.word(KP_PADDING), mark);
  }
  EXPECT_GT(cspmem_use(), use);  // the table has grown, and stays so
  EXPECT_EQ(charged, charged_before);
}

// Once every handle is gone the table is empty, but its callers may still hold the old values.
TEST(Handles, AreNotIssuedAgainOnceTheTableHasEmptied) {
  std::vector<HCRYPTPROV> contexts;
  std::vector<HCRYPTKEY> keys;
  for (int round = 0; round < 3; ++round) {
    {
      const Context context;
      const Key key = generate_key(context, ALGID_GOST_CIPHER);
      for (const ULONG_PTR old : contexts) EXPECT_GT(HCRYPTPROV{context}, old);
      for (const ULONG_PTR old : keys) EXPECT_GT(HCRYPTKEY{key}, old);
      contexts.push_back(context);
      keys.push_back(key);
    }
    ASSERT_EQ(kernel_handle_count(), 0u);
  }
  const Context context;
  DWORD length = 0;
  for (const HCRYPTKEY old : keys) {
    EXPECT_EQ(error_of(CPGetKeyParam(context, old, KP_ALGID, nullptr, &length, 0)), NTE_BAD_KEY);
  }
  for (const HCRYPTPROV old : contexts) EXPECT_EQ(error_of(CPGenRandom(old, 0, nullptr)), NTE_BAD_UID);
}

TEST(Codes, OutsideAnOperationsListBecomeItsDefaultAndSuccessLeavesNone) {
  const Context context;
  const Key key = generate_key(context, ALGID_GOST_CIPHER);
  HCRYPTKEY copy = 0;
  EXPECT_EQ(error_of(CPDuplicateKey(context, key, nullptr, 1, &copy)), NTE_BAD_KEY);
  EXPECT_EQ(error_of(CPGetUserKey(context, 99, &copy)), NTE_NO_KEY);
  EXPECT_EQ(error_of(CPSetKeyParam(context, 0, KP_IV, SOME_IV.data(), 0)), NTE_FAIL);
  EXPECT_EQ(create_hash_error(0, ALGID_GOST_HASH), NTE_BAD_ALGID);
  EXPECT_EQ(error_of(CPEncrypt(context, 0, 0, TRUE, 1, nullptr, nullptr, 0)), NTE_BAD_KEY);
  EXPECT_EQ(error_of(CPEncrypt(context, key, 0, TRUE, 1, nullptr, nullptr, 0)), NTE_BAD_FLAGS);
  EXPECT_TRUE(CPGenRandom(context, 0, nullptr));
  EXPECT_EQ(GetLastError(), 0u);
}

// Each operation's list of the codes that it may report, in the order in which it gives them, and its
// default among them.
struct CodeList {
  Operation operation;
  std::vector<HRESULT> allowed;
  HRESULT default_code;
};

const CodeList CODE_LISTS[] = {
    {Operation::CPAcquireContext,
     {NTE_BAD_FLAGS, NTE_BAD_KEYSET, NTE_BAD_KEYSET_PARAM, NTE_BAD_SIGNATURE, NTE_EXISTS,
      NTE_KEYSET_ENTRY_BAD, NTE_KEYSET_NOT_DEF, NTE_NO_MEMORY, NTE_PROVIDER_DLL_FAIL},
     NTE_KEYSET_ENTRY_BAD},
    {Operation::CPReleaseContext, {NTE_BAD_FLAGS, NTE_BAD_UID}, NTE_BAD_UID},
    {Operation::CPGetProvParam,
     {ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID},
     NTE_BAD_TYPE},
    {Operation::CPSetProvParam, {NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID, NTE_FAIL}, NTE_FAIL},
    {Operation::CPGenKey,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_FAIL, NTE_BAD_UID, NTE_PERM, NTE_SILENT_CONTEXT},
     NTE_FAIL},
    {Operation::CPDestroyKey, {NTE_BAD_KEY, NTE_BAD_UID}, NTE_BAD_KEY},
    {Operation::CPCreateHash, {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_KEY, NTE_NO_MEMORY}, NTE_BAD_ALGID},
    {Operation::CPDestroyHash, {NTE_BAD_ALGID, NTE_BAD_HASH, NTE_BAD_UID}, NTE_BAD_HASH},
    {Operation::CPEncrypt,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_LEN,
      NTE_BAD_UID, NTE_DOUBLE_ENCRYPT, NTE_FAIL, NTE_NO_MEMORY},
     NTE_FAIL},
    {Operation::CPDecrypt,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_LEN, NTE_BAD_UID,
      NTE_DOUBLE_ENCRYPT, NTE_FAIL},
     NTE_FAIL},
    {Operation::CPDeriveKey,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_FAIL, NTE_BAD_UID,
      NTE_SILENT_CONTEXT},
     NTE_FAIL},
    {Operation::CPDuplicateKey,
     {ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_PARAMETER, NTE_BAD_KEY},
     NTE_BAD_KEY},
    {Operation::CPDuplicateHash,
     {ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_PARAMETER, NTE_BAD_HASH},
     NTE_BAD_HASH},
    {Operation::CPExportKey,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_BAD_KEY, NTE_BAD_KEY_STATE, NTE_BAD_PUBLIC_KEY, NTE_BAD_TYPE,
      NTE_BAD_UID, NTE_NO_KEY},
     NTE_BAD_KEY_STATE},
    {Operation::CPGenRandom, {NTE_BAD_UID, NTE_FAIL}, NTE_FAIL},
    {Operation::CPGetHashParam,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_TYPE, NTE_BAD_UID},
     NTE_BAD_HASH},
    {Operation::CPGetKeyParam,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_BAD_KEY, NTE_NO_KEY, NTE_BAD_TYPE, NTE_BAD_UID},
     NTE_BAD_KEY},
    {Operation::CPGetUserKey, {NTE_BAD_KEY, NTE_BAD_UID, NTE_NO_KEY}, NTE_NO_KEY},
    {Operation::CPHashData,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_LEN, NTE_BAD_UID,
      NTE_FAIL, NTE_NO_MEMORY},
     NTE_FAIL},
    {Operation::CPHashSessionKey,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_UID, NTE_FAIL},
     NTE_FAIL},
    {Operation::CPImportKey,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID, NTE_BAD_VER},
     NTE_BAD_TYPE},
    {Operation::CPSetHashParam, {NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_TYPE, NTE_BAD_UID, NTE_FAIL}, NTE_FAIL},
    {Operation::CPSetKeyParam, {NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID, NTE_FAIL}, NTE_FAIL},
    {Operation::CPSignHash,
     {ERROR_MORE_DATA, NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_UID, NTE_NO_KEY, NTE_NO_MEMORY},
     NTE_NO_KEY},
    {Operation::CPVerifySignature,
     {NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_SIGNATURE, NTE_BAD_UID, NTE_NO_MEMORY},
     NTE_BAD_SIGNATURE},
};

// Every code that some operation allows, and some that none does.
// clang-format off
const HRESULT ANY_CODES[] = {
    NTE_BAD_UID, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_LEN, NTE_BAD_DATA, NTE_BAD_SIGNATURE, NTE_BAD_VER,
    NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_KEY_STATE, NTE_BAD_HASH_STATE, NTE_NO_KEY, NTE_NO_MEMORY,
    NTE_EXISTS, NTE_PERM, NTE_DOUBLE_ENCRYPT, NTE_BAD_PUBLIC_KEY, NTE_BAD_KEYSET, NTE_KEYSET_NOT_DEF,
    NTE_KEYSET_ENTRY_BAD, NTE_PROVIDER_DLL_FAIL, NTE_BAD_KEYSET_PARAM, NTE_FAIL, NTE_SILENT_CONTEXT,
    ERROR_INVALID_PARAMETER, ERROR_CALL_NOT_IMPLEMENTED, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS,
    S_OK, NTE_NOT_FOUND, ERROR_INVALID_PASSWORDNAME, ERROR_ACCESS_DENIED};
// clang-format on

TEST(Codes, EachOperationReportsEveryCodeOfItsListAndItsDefaultForAnyOther) {
  ASSERT_EQ(std::size(CODE_LISTS), 25u);
  for (const auto& [operation, allowed, default_code] : CODE_LISTS) {
    for (const HRESULT code : ANY_CODES) {
      const HRESULT expected = std::ranges::count(allowed, code) ? code : default_code;
      EXPECT_EQ(HRESULT(operation_reported_code(operation, code)), expected)
          << "operation " << int(operation) << ", code " << std::hex << code;
    }
  }
}

TEST(ProviderParameters, DescribeTheProvider) {
  const Context context;
  EXPECT_EQ(context.text(PP_NAME), "Norvane Cryptographic Service Provider");
  const std::pair<DWORD, DWORD> words[] = {
      {PP_IMPTYPE, 2}, {PP_VERSION, 0x101},         {PP_PROVTYPE, 2},
      {PP_KEYSPEC, 3}, {PP_KEYX_KEYSIZE_INC, 1024}, {PP_SIG_KEYSIZE_INC, 1024}};
  for (const auto& [parameter, value] : words) EXPECT_EQ(context.word(parameter), value) << parameter;

  BYTE name[64];
  DWORD length = sizeof name - 1;
  EXPECT_EQ(error_of(CPGetProvParam(context, PP_CONTAINER, name, &length, 0)), ERROR_MORE_DATA);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(error_of(CPGetProvParam(context, PP_UNIQUE_CONTAINER, name, &length, 0)), NTE_BAD_TYPE);
  EXPECT_EQ(error_of(CPGetProvParam(context, PP_ENUMCONTAINERS, name, &length, 0)), NTE_BAD_TYPE);
}

TEST(ProviderParameters, EnumerateTheAlgorithmsWithACursorForEachForm) {
  const Context context;
  PROV_ENUMALGS brief;
  PROV_ENUMALGS_EX row;
  const auto next = [&](DWORD parameter, MutableBytes out, DWORD flags = 0) {
    DWORD length = out.size();
    return error_of(CPGetProvParam(context, parameter, out.data(), &length, flags));
  };
  for (const ALG_ID algorithm : {0x661E, 0x801E, 0x801F, 0x2E1E, 0xAA1E, 0xAA1F}) {
    EXPECT_EQ(next(PP_ENUMALGS, mutable_bytes_of(brief).first(31)), ERROR_MORE_DATA);
    ASSERT_EQ(next(PP_ENUMALGS, mutable_bytes_of(brief)), S_OK);
    EXPECT_EQ(brief.aiAlgid, algorithm);
    EXPECT_EQ(brief.dwNameLen, std::strlen(brief.szName) + 1);
    ASSERT_EQ(next(PP_ENUMALGS_EX, mutable_bytes_of(row), CRYPT_FIRST), S_OK);
  }
  EXPECT_EQ(next(PP_ENUMALGS, mutable_bytes_of(brief)), ERROR_NO_MORE_ITEMS);
  ASSERT_EQ(next(PP_ENUMALGS, mutable_bytes_of(brief)), S_OK);
  EXPECT_EQ(brief.aiAlgid, 0x661Eu);

  next(PP_ENUMALGS_EX, mutable_bytes_of(row));
  next(PP_ENUMALGS_EX, mutable_bytes_of(row));
  EXPECT_EQ(row.dwMaxLen, 32u);
  EXPECT_EQ(row.dwLongNameLen, 34u);
  EXPECT_STREQ(row.szLongName,
               "NorCSP \xC8\xEC\xE8\xF2\xEE\xE2\xF1\xF2\xE0\xE2\xEA\xE0 \xC3\xCE\xD1\xD2 28147-89");
}

TEST(ProviderParameters, EnumerateNineteenParameterSets) {
  const Context context;
  char oid[32];
  DWORD length = 16;
  const auto next = [&](void* out) {
    return error_of(CPGetProvParam(context, PP_ENUM_PARAM_SETS, static_cast<BYTE*>(out), &length, 0));
  };
  EXPECT_EQ(next(oid), ERROR_MORE_DATA);
  EXPECT_EQ(length, 17u);
  EXPECT_EQ(next(nullptr), S_OK);
  EXPECT_EQ(length, 0u);

  std::multiset<std::string> oids;
  while (length = sizeof oid, next(oid) == S_OK) oids.insert(oid);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_MORE_ITEMS});
  EXPECT_EQ(oids.size(), 19u);
  EXPECT_EQ(oids.count("1.2.643.2.2.30.0"), 1u);
  EXPECT_EQ(oids.count("1.2.643.2.2.32.2"), 2u);

  // CRYPT_FIRST starts again; any other flags are no CRYPT_FIRST.
  const auto next_with = [&](DWORD flags) {
    length = sizeof oid;
    EXPECT_TRUE(CPGetProvParam(context, PP_ENUM_PARAM_SETS, reinterpret_cast<BYTE*>(oid), &length, flags));
    return std::string(oid);
  };
  EXPECT_EQ(next_with(0), "1.2.643.2.2.30.0");
  EXPECT_EQ(next_with(CRYPT_FIRST | 2), "1.2.643.2.2.30.1");
  EXPECT_EQ(next_with(CRYPT_FIRST), "1.2.643.2.2.30.0");
}

TEST(ProviderParameters, TakeOnlyASetOfTheirKindAndApplyToWhatIsMadeAfterwards) {
  const Context context;
  const struct {
    DWORD parameter;
    std::string initial, other, wrong_kind;
  } cases[] = {{PP_HASH_PARAM_SET, "30.1", "30.0", "31.1"},
               {PP_CIPHER_PARAM_SET, "31.1", "31.7", "30.1"},
               {PP_SIGN_PARAM_SET, "32.2", "32.4", "32.0"},
               {PP_EXCHANGE_PARAM_SET, "32.2", "33.2", "32.3"}};
  const std::string arc = "1.2.643.2.2.";
  for (const auto& c : cases) {
    for (const std::string& bad : {arc + c.wrong_kind, arc + "99", std::string()}) {
      EXPECT_EQ(error_of(CPSetProvParam(context, c.parameter, text_bytes(bad).data(), 0)), NTE_BAD_TYPE)
          << bad;
    }
    EXPECT_EQ(error_of(CPSetProvParam(context, c.parameter, nullptr, 0)), NTE_FAIL);
    EXPECT_EQ(context.text(c.parameter), arc + c.initial);
    context.set(c.parameter, arc + c.initial);
    context.set(c.parameter, arc + c.other);
  }
  EXPECT_EQ(create_hash(context).text(HP_OWN_PARAM_SET), arc + "30.0");
  EXPECT_EQ(generate_key(context, ALGID_GOST_CIPHER).text(KP_CIPHER_PARAM_SET), arc + "31.7");
  EXPECT_EQ(generate_key(context, ALGID_EPHEMERAL_EXCHANGE).text(KP_KEY_PARAM_SET), arc + "33.2");
  EXPECT_EQ(Context().text(PP_HASH_PARAM_SET), arc + "30.1");
}

}  // namespace
