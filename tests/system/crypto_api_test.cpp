// The provider as an application meets it: through the platform's crypto API, nvcsp and the key service.
#include <future>

#include <openssl/bn.h>

#include "examples/common/certificates.h"
#include "support/outside_library.h"
#include "support/provider_operations.h"
#include "tests/system/application.h"

namespace {

class CryptoApi : public Installed {
 protected:
  const CryptProvider provider = verifier();
};

const BYTE* text_parameter(const std::string& text) { return reinterpret_cast<const BYTE*>(text.c_str()); }

void set_key_word(HCRYPTKEY key, DWORD parameter, DWORD word) {
  check(CryptSetKeyParam(key, parameter, bytes_of(word).data(), 0), "CryptSetKeyParam");
}

CRYPT_DATA_BLOB blob_parameter(Blob& bytes) { return {size_of(bytes), bytes.data()}; }

std::string text_of_parameter(HCRYPTPROV provider, DWORD parameter) {
  const Blob text = blob_fetch("CryptGetProvParam", [&](BYTE* data, DWORD* length) {
    return CryptGetProvParam(provider, parameter, data, length, 0);
  });
  return {text.begin(), std::ranges::find(text, 0)};
}

TEST_F(CryptoApi, HashesGiveTheKnownAnswers) {
  for (const DataSection& known : known_answers("hash")) {
    const Blob message = known.message();
    if (message.size() > 0x100000) continue;
    const CryptHash hash = new_hash(provider, ALGID_GOST_HASH);
    ASSERT_TRUE(CryptSetHashParam(hash, HP_OWN_PARAM_SET, text_parameter(known.text("set")), 0));
    const DWORD half = size_of(message) / 2;
    ASSERT_TRUE(CryptHashData(hash, message.data(), half, 0));
    CryptHash copy;
    ASSERT_TRUE(CryptDuplicateHash(hash, nullptr, 0, copy.put()));
    ASSERT_TRUE(CryptHashData(copy, message.data() + half, size_of(message) - half, 0));
    EXPECT_EQ(to_hex(hash_value(copy)), known.text("digest"));
    EXPECT_TRUE(CryptDestroyHash(copy.release()));
  }
}

TEST_F(CryptoApi, CiphersAndMacGiveTheKnownAnswers) {
  for (const DataSection& known : known_answers("cipher")) {
    const CryptKey key = planted_key(provider, known.bytes("key"));
    ASSERT_TRUE(CryptSetKeyParam(key, KP_CIPHER_PARAM_SET, text_parameter(known.text("set")), 0));

    for (const auto& [mode, field] : {std::pair{KEY_MODE_COUNTER, "counter"}, {KEY_MODE_CFB, "cfb"}}) {
      set_key_word(key, KP_MODE, mode);
      CryptKey copy;
      ASSERT_TRUE(CryptDuplicateKey(key, nullptr, 0, copy.put()));
      for (const HCRYPTKEY each : {HCRYPTKEY{key}, HCRYPTKEY{copy}}) {
        ASSERT_TRUE(CryptSetKeyParam(each, KP_IV, known.bytes("iv").data(), 0));
      }

      const GuardedBytes data(known.message());
      DWORD length = size_of(data.bytes());
      ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.bytes().data(), &length, length));
      EXPECT_EQ(to_hex(data.bytes().first(length)), known.text(field));
      ASSERT_TRUE(CryptDecrypt(copy, 0, TRUE, 0, data.bytes().data(), &length));
      EXPECT_EQ(to_vector(data.bytes().first(length)), known.message());
      EXPECT_TRUE(CryptDestroyKey(copy.release()));
    }

    const CryptHash mac = new_hash(provider, ALGID_GOST_MAC, key);
    ASSERT_TRUE(CryptHashData(mac, known.message().data(), size_of(known.message()), 0));
    EXPECT_EQ(to_hex(hash_value(mac)), known.text("mac"));
  }
}

TEST_F(CryptoApi, AgreementWithAGivenPrivateValueGivesTheKnownKey) {
  const DataSection known = known_answers("agreement").front();
  const CryptKey pair = key_generate(provider, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN);
  Blob x = known.bytes("x");
  const CRYPT_DATA_BLOB private_value = blob_parameter(x);
  ASSERT_TRUE(CryptSetKeyParam(pair, KP_KEY_PARAM_SET, text_parameter(known.text("set")), 0));
  ASSERT_TRUE(CryptSetKeyParam(pair, KP_X, bytes_of(private_value).data(), 0));
  EXPECT_EQ(x, known.bytes("x"));

  Blob peer = key_to_blob(pair, PUBLICKEYBLOB);  // for its header and parameters
  const Blob y = known.bytes("peer_y");
  copy_bytes(MutableBytes(peer).last(y.size()), y);
  const CryptHash of_agreed = new_hash(provider, ALGID_GOST_HASH);
  ASSERT_TRUE(CryptHashSessionKey(of_agreed, key_from_blob(provider, peer, pair), 0));
  EXPECT_EQ(hash_value(of_agreed), hash_value(hash_of(provider, known.bytes("agreed_key"))));
}

TEST_F(CryptoApi, TheTlsKeyScheduleGivesTheKnownFinishedValue) {
  const DataSection wrap = known_answers("wrap").front();
  const DataSection tls = known_answers("tls").front();
  ASSERT_EQ(wrap.text("key"), tls.text("premaster"));
  const CryptKey wrapping_key = planted_key(provider, wrap.bytes("kek"));
  set_key_word(wrapping_key, KP_ALGID, ALGID_WRAP_PLAIN);
  const Blob blob =
      from_hex("01000000 064c0000 1e660000") + wrap.bytes("ukm") + wrap.bytes("encrypted_key_and_mac");
  const CryptKey master = key_from_blob(provider, blob, wrapping_key);

  ASSERT_TRUE(CryptSetKeyParam(master, KP_CLIENT_RANDOM, tls.bytes("client_random").data(), 0));
  ASSERT_TRUE(CryptSetKeyParam(master, KP_SERVER_RANDOM, tls.bytes("server_random").data(), 0));
  ASSERT_TRUE(CryptSetKeyParam(master, KP_PREHASH, blob.data(), 0));  // the platform insists on some data

  const CryptHash prf = new_hash(provider, CALG_TLS1PRF, master);
  Blob label = to_vector(text_bytes("client finished"));
  Blob seed = tls.bytes("handshake_hash");
  ASSERT_TRUE(CryptSetHashParam(prf, HP_TLS1PRF_LABEL, bytes_of(blob_parameter(label)).data(), 0));
  ASSERT_TRUE(CryptSetHashParam(prf, HP_TLS1PRF_SEED, bytes_of(blob_parameter(seed)).data(), 0));
  Blob finished(12);
  DWORD length = size_of(finished);
  ASSERT_TRUE(CryptGetHashParam(prf, HP_HASHVAL, finished.data(), &length, 0));
  EXPECT_EQ(to_hex(finished), tls.text("client_finished"));
}

TEST_F(CryptoApi, AContainerKeepsItsKeyAndCertificate) {
  const TemporaryContainer container("keeper");
  Blob certificate = pattern(700);
  Blob public_key;
  {
    const CryptProvider first = context_acquire(container.name(), 0);
    const CryptKey pair = key_generate(first, AT_SIGNATURE);
    public_key = key_to_blob(pair, PUBLICKEYBLOB);
    ASSERT_TRUE(CryptSetKeyParam(pair, KP_CERTIFICATE, bytes_of(blob_parameter(certificate)).data(), 0));
  }
  const CryptProvider second = context_acquire(container.name(), 0);
  CryptKey pair;
  EXPECT_ERROR(CryptGetUserKey(second, AT_KEYEXCHANGE, pair.put()), NTE_NO_KEY);
  ASSERT_TRUE(CryptGetUserKey(second, AT_SIGNATURE, pair.put()));
  EXPECT_EQ(certificate, blob_fetch("CryptGetKeyParam", [&](BYTE* data, DWORD* length) {
              return CryptGetKeyParam(pair, KP_CERTIFICATE, data, length, 0);
            }));

  Blob signature(GOST_SIGNATURE_SIZE);
  DWORD length = size_of(signature);
  const CryptHash signed_hash = hash_of(second, certificate);
  ASSERT_TRUE(CryptSignHashW(signed_hash, AT_SIGNATURE, L"invoice", 0, signature.data(), &length));
  expect_sound_signature(second, AT_SIGNATURE, signed_hash, L"invoice", signature);
  const auto verify = [&](const wchar_t* description) {
    return error_of(CryptVerifySignatureW(hash_of(provider, certificate), signature.data(), length,
                                          key_from_blob(provider, public_key), description, 0));
  };
  EXPECT_EQ(verify(L"invoice"), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(verify(nullptr), static_cast<DWORD>(NTE_BAD_SIGNATURE));
}

TEST_F(CryptoApi, AShortBufferLearnsTheSizeAndIsNotOverrun) {
  const TemporaryContainer container("sizes");
  const CryptProvider owner = context_acquire(container.name(), 0);
  const CryptKey pair = key_generate(owner, AT_SIGNATURE);
  const CryptHash hash = hash_of(owner, {});
  const std::pair<DWORD, std::function<BOOL(BYTE*, DWORD*)>> queries[] = {
      {sizeof PROVIDER_NAME, [&](BYTE* d, DWORD* n) { return CryptGetProvParam(owner, PP_NAME, d, n, 0); }},
      {sizeof(PROV_ENUMALGS),
       [&](BYTE* d, DWORD* n) { return CryptGetProvParam(owner, PP_ENUMALGS, d, n, 0); }},
      {4, [&](BYTE* d, DWORD* n) { return CryptGetKeyParam(pair, KP_KEYLEN, d, n, 0); }},
      {32, [&](BYTE* d, DWORD* n) { return CryptGetHashParam(hash, HP_HASHVAL, d, n, 0); }},
      {64, [&](BYTE* d, DWORD* n) { return CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, d, n); }},
      {16 + 20 + 128, [&](BYTE* d, DWORD* n) { return CryptExportKey(pair, 0, PUBLICKEYBLOB, 0, d, n); }},
  };
  for (const auto& [size, query] : queries) {
    for (const DWORD room : {0UL, 1UL, size - 1, size, size + 100}) {
      const GuardedBytes buffer(pattern(room));
      DWORD length = room;
      EXPECT_ERROR(query(buffer.bytes().data(), &length), room < size ? ERROR_MORE_DATA : ERROR_SUCCESS)
          << size;
      EXPECT_EQ(length, size) << room;
      const size_t written = room < size ? 0 : size;
      EXPECT_EQ(to_hex(buffer.bytes().subspan(written)), to_hex(Bytes(pattern(room)).subspan(written)));
    }
  }
}

TEST_F(CryptoApi, AShortBufferLosesNoEnumeratedParameterSet) {
  std::vector<std::string> sets;
  for (DWORD flags = CRYPT_FIRST;; flags = 0) {
    char text[64];
    auto* data = reinterpret_cast<BYTE*>(text);
    DWORD needed = 3;
    const DWORD error = error_of(CryptGetProvParam(provider, PP_ENUM_PARAM_SETS, data, &needed, flags));
    if (error == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(error, DWORD{ERROR_MORE_DATA});
    DWORD length = needed;
    ASSERT_TRUE(CryptGetProvParam(provider, PP_ENUM_PARAM_SETS, data, &length, 0));
    EXPECT_EQ(needed, sets.emplace_back(text).size() + 1);
  }
  ASSERT_EQ(sets.size(), 19u);
  EXPECT_EQ(sets.front(), "1.2.643.2.2.30.0");
}

TEST_F(CryptoApi, ASetHashValueIsReadOnlyAsFarAsItGoes) {
  for (const auto& [algorithm, size] : {std::pair{CALG_MD5, 16}, {CALG_SHA1, 20}, {ALGID_GOST_HASH, 32}}) {
    const CryptHash hash = new_hash(provider, algorithm);
    ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, GuardedBytes(pattern(size)).bytes().data(), 0)) << size;
    EXPECT_EQ(hash_value(hash), pattern(size));
  }
}

void choose_set(HCRYPTPROV provider, DWORD parameter, const std::string& oid) {
  check(CryptSetProvParam(provider, parameter, text_parameter(oid), 0), "CryptSetProvParam");
}

TEST_F(CryptoApi, AChosenHashSetIsTheOneThatNewHashesUse) {
  std::string last_set;
  for (const DataSection& known : known_answers("hash")) {
    const Blob message = known.message();
    if (message.size() > 0x100000) continue;
    choose_set(provider, PP_HASH_PARAM_SET, last_set = known.text("set"));
    EXPECT_EQ(to_hex(hash_value(hash_of(provider, message))), known.text("digest")) << last_set;
  }

  // A refused choice leaves the set as it was.
  for (const char* refused : {"1.2.643.2.2.31.0", "1.2.643.2.2.30.9", ""}) {
    EXPECT_ERROR(CryptSetProvParam(provider, PP_HASH_PARAM_SET, text_parameter(refused), 0), NTE_BAD_TYPE);
  }
  EXPECT_EQ(text_of_parameter(provider, PP_HASH_PARAM_SET), last_set);
}

// The key comes from a hash value, and neither names a cipher set: the key takes the context's.
TEST_F(CryptoApi, AChosenCipherSetIsTheOneThatNewKeysUse) {
  for (const DataSection& known : known_answers("cipher")) {
    choose_set(provider, PP_CIPHER_PARAM_SET, known.text("set"));
    const CryptKey key = planted_key(provider, known.bytes("key"));
    ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, known.bytes("iv").data(), 0));
    Blob data = known.message();
    DWORD length = size_of(data);
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, length));
    EXPECT_EQ(to_hex(data), known.text("cfb")) << known.text("set");

    const CryptHash mac = new_hash(provider, ALGID_GOST_MAC, key);
    const DWORD two = 2;
    ASSERT_TRUE(CryptSetHashParam(mac, HP_HASHSIZE, bytes_of(two).data(), 0));
    ASSERT_TRUE(CryptHashData(mac, known.message().data(), size_of(known.message()), 0));
    EXPECT_EQ(to_hex(hash_value(mac)), known.text("mac").substr(0, 4));
  }
}

// The oid of DER content, dotted.
std::string oid_text(Bytes content) {
  std::string text = std::to_string(content[0] / 40) + "." + std::to_string(content[0] % 40);
  uint32_t arc = 0;
  for (const uint8_t byte : content.subspan(1)) {
    arc = arc << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) text += "." + std::to_string(std::exchange(arc, 0));
  }
  return text;
}

using Number = Owned<BIGNUM, BN_free>;

Number published_number(const DataSection& set, const std::string& name) {
  BIGNUM* number = nullptr;
  check(BN_hex2bn(&number, set.text(name).c_str()) != 0, "BN_hex2bn");
  return Number(number);
}

// A public-key blob: its header, the DER of { key set, hash set }, and y, least significant byte first.
// Its key is over a set when y lies in the subgroup of order q modulo p.
void expect_public_key_over(Bytes blob, const std::string& oid) {
  constexpr size_t HEADER = 16;
  constexpr size_t PUBLIC_VALUE = 128;
  ASSERT_GT(blob.size(), HEADER + 4 + PUBLIC_VALUE);
  EXPECT_EQ(load_le32(&blob[12]), 8 * PUBLIC_VALUE);
  const Bytes der = blob.subspan(HEADER);
  ASSERT_EQ(der[0], 0x30);  // SEQUENCE
  ASSERT_EQ(der[2], 0x06);  // OBJECT IDENTIFIER
  EXPECT_EQ(oid_text(der.subspan(4, der[3])), oid);
  EXPECT_EQ(der.size(), 2 + der[1] + PUBLIC_VALUE);

  const DataSection published = published_parameter_set(oid);
  const Bytes y = blob.last(PUBLIC_VALUE);
  const Number public_value(BN_lebin2bn(y.data(), static_cast<int>(y.size()), nullptr));
  const Number p = published_number(published, "p");
  const Number power(BN_new());
  const Owned<BN_CTX, BN_CTX_free> scratch(BN_CTX_new());
  ASSERT_TRUE(BN_mod_exp(power.get(), public_value.get(), published_number(published, "q").get(), p.get(),
                         scratch.get()));
  EXPECT_TRUE(BN_is_one(power.get())) << oid;
  EXPECT_LT(BN_cmp(public_value.get(), p.get()), 0);
  EXPECT_FALSE(BN_is_one(public_value.get()));
}

// Each new pair also signs, and sign() holds its signature against the reference.
TEST_F(CryptoApi, AChosenKeySetIsTheOneThatNewPairsAreOver) {
  const TemporaryContainer container("chooser");
  const CryptProvider owner = context_acquire(container.name(), 0);
  const std::pair<DWORD, std::vector<std::string>> settable[] = {
      {AT_SIGNATURE, {"1.2.643.2.2.32.3", "1.2.643.2.2.32.4", "1.2.643.2.2.32.5", "1.2.643.2.2.32.2"}},
      {AT_KEYEXCHANGE, {"1.2.643.2.2.33.1", "1.2.643.2.2.33.2", "1.2.643.2.2.33.3", "1.2.643.2.2.32.2"}},
  };
  for (const auto& [key_spec, sets] : settable) {
    const DWORD parameter = key_spec == AT_SIGNATURE ? PP_SIGN_PARAM_SET : PP_EXCHANGE_PARAM_SET;
    for (const std::string& oid : sets) {
      choose_set(owner, parameter, oid);
      expect_public_key_over(key_to_blob(key_generate(owner, key_spec), PUBLICKEYBLOB), oid);
      sign(owner, text_bytes(oid), key_spec);
    }
  }

  // The test set is of its own kind, and an exchange set is not a signature set.
  EXPECT_ERROR(CryptSetProvParam(owner, PP_SIGN_PARAM_SET, text_parameter("1.2.643.2.2.32.0"), 0),
               NTE_BAD_TYPE);
  EXPECT_ERROR(CryptSetProvParam(owner, PP_SIGN_PARAM_SET, text_parameter("1.2.643.2.2.33.1"), 0),
               NTE_BAD_TYPE);
  // What the first procedure carries still goes through it.
  EXPECT_TRUE(CryptSetProvParam(owner, PP_KEYSET_SEC_DESCR, GuardedBytes(pattern(1)).bytes().data(), 0));
}

TEST_F(CryptoApi, EncryptionStaysInsideTheBufferAndASizeQueryChangesNoKey) {
  const DataSection known = known_answers("long").front();
  const CryptKey key = planted_key(provider, known.bytes("key"));
  const GuardedBytes data(known.message());
  const DWORD size = size_of(data.bytes());

  DWORD length = size;
  ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &length, size));
  EXPECT_EQ(length, size);
  EXPECT_ERROR(CryptEncrypt(key, 0, TRUE, 1, nullptr, &length, size), NTE_BAD_FLAGS);
  length = size + 1;
  EXPECT_ERROR(CryptEncrypt(key, 0, TRUE, 0, data.bytes().data(), &length, size), NTE_BAD_LEN);

  set_key_word(key, KP_KEY_MESHING, std::stoul(known.text("meshing")));
  ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, known.bytes("iv").data(), 0));
  length = size;
  ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.bytes().data(), &length, MAXDWORD));
  EXPECT_EQ(to_hex(data.bytes().first(length).last(16)), known.text("cfb_tail"));
}

TEST_F(CryptoApi, MegabytesTravelInOneCall) {
  Blob data(3'000'001);
  ASSERT_TRUE(CryptGenRandom(provider, size_of(data), data.data()));
  EXPECT_NEAR(std::ranges::count(data, 0), data.size() / 256.0, 1000);
  const Blob clear = data;
  const CryptKey key = key_generate(provider, ALGID_GOST_CIPHER);
  DWORD length = size_of(data);
  ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, clear.data(), 0));
  ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, length));
  EXPECT_FALSE(data == clear);
  ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, clear.data(), 0));
  ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, data.data(), &length));
  EXPECT_TRUE(data == clear);
}

// As the TLS package calls it.
TEST_F(CryptoApi, TheLibraryServesWithoutThePlatformAndSurvivesARefusedRelease) {
  const Library nvcsp(LoadLibraryA(built_file("nvcsp.dll").c_str()));
  CspOperationTable csp;
#define BIND(name) ASSERT_TRUE(extlib_bind(nvcsp.get(), #name, csp.name));
  CSP_OPERATIONS(BIND)
#undef BIND

  HCRYPTPROV context = 0;
  ASSERT_TRUE(csp.CPAcquireContext(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(csp.CPGenKey(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN, &key));
  EXPECT_ERROR(csp.CPReleaseContext(context, 1), NTE_BAD_FLAGS);
  EXPECT_TRUE(csp.CPSetKeyParam(context, key, KP_X, nullptr, 0));

  EXPECT_ERROR(csp.CPDestroyKey(context, key | (HCRYPTKEY{1} << (8 * sizeof key - 1))), NTE_BAD_KEY);
  EXPECT_FALSE(csp.CPDestroyKey(0, key));
  EXPECT_FALSE(csp.CPGenKey(context, ALGID_GOST_CIPHER, 0, nullptr));
  EXPECT_FALSE(csp.CPGenRandom(context, 8, nullptr));
  EXPECT_TRUE(csp.CPDestroyKey(context, key));
  EXPECT_TRUE(csp.CPReleaseContext(context, 0));
}

TEST_F(CryptoApi, TwentyProgramsAreServedAtOnce) {
  std::vector<std::unique_ptr<Process>> clients;
  for (int i = 0; i < 20; ++i) {
    const std::vector command = {built_file(i % 2 ? "sign_file.exe" : "encrypt_message.exe")};
    clients.push_back(std::make_unique<Process>(command));
  }
  for (const auto& client : clients) {
    const ProgramResult result = client->wait();
    EXPECT_EQ(result.exit_code, 0u) << result.output;
  }
}

TEST_F(CryptoApi, TwentyThreadsShareOneContext) {
  const auto digest = [&](int size) { return hash_value(hash_of(provider, pattern(size))); };
  std::vector<std::future<void>> threads;
  for (int size = 1; size <= 20; ++size) {
    threads.push_back(std::async(std::launch::async, [&, size, expected = digest(size)] {
      for (int round = 0; round < 20; ++round) EXPECT_EQ(digest(size), expected);
    }));
  }
  for (auto& thread : threads) thread.get();
}

DWORD chain_errors(const CERT_CONTEXT& certificate, const char* usage) {
  CERT_CHAIN_PARA request = {.cbSize = sizeof request,
                             .RequestedUsage = {USAGE_MATCH_TYPE_AND, {1, const_cast<char**>(&usage)}}};
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  check(CertGetCertificateChain(nullptr, &certificate, nullptr, nullptr, &request, 0, nullptr, &chain),
        "CertGetCertificateChain");
  const Owned<const CERT_CHAIN_CONTEXT, CertFreeCertificateChain> owned(chain);
  return chain->TrustStatus.dwErrorStatus;
}

TEST(Chain, DISABLED_IsBuiltOnlyForWhatTheRootSigned) {
  const Certificate root =
      certificate_make_root({.name = "Root", .container = "root", .key_spec = AT_SIGNATURE});
  const Certificate impostor = certificate_make_root({.name = "Root", .container = "impostor"});
  const StoredCertificate trusted = certificate_store(*root, L"ROOT");

  CertificateOrder order = {
      .name = "bank.example", .container = "leaf", .usages = {szOID_PKIX_KP_SERVER_AUTH}};
  const Certificate leaf = certificate_issue(order, *root);
  EXPECT_EQ(chain_errors(*leaf, szOID_PKIX_KP_SERVER_AUTH), 0u);
  EXPECT_TRUE(chain_errors(*leaf, szOID_PKIX_KP_CLIENT_AUTH) & CERT_TRUST_IS_NOT_VALID_FOR_USAGE);

  const Certificate forged = certificate_issue(order, *impostor);
  EXPECT_TRUE(chain_errors(*forged, szOID_PKIX_KP_SERVER_AUTH) & CERT_TRUST_IS_NOT_SIGNATURE_VALID);

  Blob bytes(leaf->pbCertEncoded, leaf->pbCertEncoded + leaf->cbCertEncoded);
  std::ranges::search(bytes, text_bytes("bank")).front() = 't';
  const Certificate altered(CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), size_of(bytes)));
  EXPECT_TRUE(chain_errors(*altered, szOID_PKIX_KP_SERVER_AUTH) & CERT_TRUST_IS_NOT_SIGNATURE_VALID);

  order.valid_from = std::chrono::days(-9);
  order.valid_until = std::chrono::days(-2);
  EXPECT_TRUE(chain_errors(*certificate_issue(order, *root), szOID_PKIX_KP_SERVER_AUTH) &
              CERT_TRUST_IS_NOT_TIME_VALID);
}

// The platform reads the registered algorithms once, and this process started before the installation.
TEST_F(CryptoApi, ThePlatformVerifiesGostCertificates) {
  const ProgramResult result = run_test_in_new_process("Chain.DISABLED_IsBuiltOnlyForWhatTheRootSigned");
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

}  // namespace
