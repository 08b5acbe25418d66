#include <barrier>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include "TesselAsn/memory.h"
#include "TesselAsn/values.h"
#include "core/exponentiation.h"
#include "core/sbox.h"
#include "paramset/keyasn.h"
#include "tests/support/data.h"

namespace {

std::string oid(const std::string& arcs) { return "1.2.643.2.2." + arcs; }
ParamSetRef acquire(const std::string& arcs) { return param_acquire(*param_find_by_oid(oid(arcs))); }

class Registry : public testing::Test {
 protected:
  static void start() {
    ASSERT_TRUE(cspmem_init());
    ASSERT_TRUE(asn_install_hooks({cspmem_asn1_alloc, cspmem_asn1_realloc, cspmem_asn1_free}));
    ASSERT_TRUE(param_registry_build());
  }

  void SetUp() override { start(); }
  void TearDown() override {
    param_registry_free();
    EXPECT_EQ(cspmem_use(), 0u);
    cspmem_done();
  }
};

using Identifiers = Registry;
using Number = Owned<BIGNUM, BN_free>;

Number number(Bytes little_endian) {
  return Number(BN_lebin2bn(little_endian.data(), static_cast<int>(little_endian.size()), nullptr));
}

std::string as_published(Bytes little_endian) {
  return to_hex(ByteVector(little_endian.rbegin(), little_endian.rend()));
}

void expect_published_numbers(const ParamSet& set) {
  const DataSection published = published_parameter_set(set.oid);
  const GostDomain domain = param_domain(set);
  EXPECT_EQ(as_published(domain.p), published.text("p"));
  EXPECT_EQ(as_published(domain.q), published.text("q"));
  EXPECT_EQ(as_published(domain.a), published.text("a"));
  const ParamSetNumbers& numbers = *set.descriptor->numbers;
  EXPECT_EQ(as_published(bytes_of(numbers.x0)) + as_published(bytes_of(numbers.c)) + as_published(numbers.d),
            published.has("d") ? published.text("x0") + published.text("c") + published.text("d")
                               : std::string(16, '0'));

  const Number power(BN_new());
  const Owned<BN_CTX, BN_CTX_free> scratch(BN_CTX_new());
  BN_mod_exp(power.get(), number(domain.a).get(), number(domain.q).get(), number(domain.p).get(),
             scratch.get());
  EXPECT_TRUE(BN_is_one(power.get()));

  // And by our own arithmetic, through the power table if the set has one.
  ByteVector result(domain.p.size());
  const Bytes table = domain.power_table ? domain.power_table->bytes() : Bytes();
  ASSERT_TRUE(bignum_modexp_table(result, domain.a, table, domain.q, domain.p));
  EXPECT_TRUE(BN_is_one(number(result).get()));
}

TEST_F(Registry, EverySetExpandsToItsPublishedValues) {
  // Kind, OID, and the OID under which its S-box is published.
  const std::vector<std::tuple<int, std::string, std::string>> rows{
      {30, "30.0", "30.0"}, {30, "30.1", "30.1"}, {30, "30.2", ""},     {30, "30.3", ""},
      {30, "30.4", ""},     {31, "31.0", "31.0"}, {31, "31.1", "31.1"}, {31, "31.2", "31.2"},
      {31, "31.3", "31.3"}, {31, "31.4", "31.4"}, {34, "32.0", ""},     {32, "32.2", ""},
      {32, "32.3", ""},     {32, "32.4", ""},     {32, "32.5", ""},     {33, "32.2", ""},
      {33, "33.1", ""},     {33, "33.2", ""},     {33, "33.3", ""},     {31, "31.6", "31.1"},
      {31, "31.7", "31.2"}, {31, "31.8", "31.3"}, {31, "31.9", "31.4"}};
  ASSERT_EQ(rows.size(), PARAM_SET_TABLE.size());

  for (size_t row = 0; row < rows.size(); ++row) {
    const auto& [kind, arcs, box_arcs] = rows[row];
    SCOPED_TRACE(arcs);
    const ParamSetRef set = row == 15 ? param_lookup(PARAM_KIND_EXCHANGE, nullptr) : acquire(arcs);
    ASSERT_TRUE(set && param_verify(*set));
    EXPECT_EQ(set->descriptor, &PARAM_SET_TABLE[row]);
    EXPECT_EQ(set->kind, kind);
    if (param_kind_is_key(set->kind)) {
      const ParamSetRef second_user = param_acquire(*set);
      EXPECT_EQ(param_domain(*set).power_table != nullptr, kind != PARAM_KIND_TEST_SIGNATURE);
      expect_published_numbers(*set);
      continue;
    }
    PackedSbox packed;
    sbox_pack(sbox_table(param_sbox(*set)), packed);
    EXPECT_EQ(to_hex(packed), box_arcs.empty() ? to_hex(*set->descriptor->sbox)
                                               : published_parameter_set(oid(box_arcs)).text("sbox"));
    if (kind == PARAM_KIND_HASH) {
      EXPECT_EQ(to_vector(param_start_vector(*set).bytes()), ByteVector(32));
    } else {
      EXPECT_EQ(set->descriptor->wrap_algorithm, arcs == box_arcs ? 0x661Fu : 0x6620u);
    }
  }
}

TEST_F(Registry, LookupsGoByTheOidOrElseByTheKind) {
  EXPECT_EQ(param_lookup(PARAM_KIND_HASH, nullptr)->oid, oid("30.1"));
  EXPECT_EQ(param_lookup(PARAM_KIND_CIPHER, nullptr)->oid, oid("31.1"));
  EXPECT_TRUE(param_domain(*param_lookup(PARAM_KIND_SIGNATURE, nullptr)).power_table);
  EXPECT_EQ(param_lookup(PARAM_KIND_EXCHANGE, oid("32.2").c_str())->kind, PARAM_KIND_SIGNATURE);
  EXPECT_EQ(param_lookup(PARAM_KIND_ANY, oid("32.0").c_str())->kind, PARAM_KIND_TEST_SIGNATURE);
  for (const ParamSetKind kind : {PARAM_KIND_ANY, PARAM_KIND_TEST_SIGNATURE, PARAM_KIND_TEST_EXCHANGE}) {
    EXPECT_FALSE(param_lookup(kind, nullptr));
  }
  for (const char* arcs : {"31.5", "31", "31.10", "31.1 "}) {
    EXPECT_FALSE(param_lookup(PARAM_KIND_CIPHER, oid(arcs).c_str())) << arcs;
  }

  param_registry_free();
  ASSERT_TRUE(param_registry_build(oid("30.3").c_str(), nullptr, nullptr, oid("33.2").c_str()));
  EXPECT_EQ(param_lookup(PARAM_KIND_HASH, nullptr)->oid, oid("30.3"));
  EXPECT_EQ(param_lookup(PARAM_KIND_EXCHANGE, nullptr)->oid, oid("33.2"));
  EXPECT_TRUE(param_domain(*param_lookup(PARAM_KIND_EXCHANGE, nullptr)).power_table);
}

TEST_F(Registry, AnExpansionLastsWhileItIsHeldOrOnceItWasNamed) {
  const size_t at_rest = cspmem_use();
  {
    ParamSetRef first = acquire("32.4");
    EXPECT_FALSE(param_domain(*first).power_table);
    // More users than sixteen bits can count.
    std::vector<ParamSetRef> others(0x10001);
    for (ParamSetRef& other : others) other = param_acquire(*first);
    const SecureBuffer* table = param_domain(*first).power_table;
    ASSERT_TRUE(table);
    EXPECT_EQ(table->length, (256u * 4 + 128) * 128);  // four entries a bit, then 128 odd powers
    others.clear();
    EXPECT_EQ(param_domain(*first).power_table, table);

    std::memset(table->data + table->length / 2, 1, 256);  // the checksum skips some words
    EXPECT_FALSE(param_verify(*first));
  }
  EXPECT_EQ(cspmem_use(), at_rest);

  ParamSetRef earlier = acquire("31.3");
  const SecureBuffer* sbox = &param_sbox(*param_lookup(PARAM_KIND_ANY, oid("31.3").c_str()));
  earlier.reset();
  EXPECT_GT(cspmem_use(), at_rest);
  EXPECT_EQ(&param_sbox(*acquire("31.3")), sbox);
}

TEST_F(Registry, SharedSetsCountForNoCaller) {
  HeapCount caller = 0;
  const HeapCharge charge(&caller);
  {
    const ParamSetRef first = acquire("32.4");
    const ParamSetRef second = param_acquire(*first);
    ASSERT_TRUE(param_domain(*second).power_table);
    EXPECT_EQ(caller, 0);
  }
  EXPECT_EQ(caller, 0);
}

TEST_F(Registry, ThreadsShareSetsThatComeAndGo) {
  const size_t at_rest = cspmem_use();
  {
    std::vector<std::jthread> threads;
    for (const char* arcs : {"30.2", "30.2", "33.1", "33.1", "33.1"}) {
      threads.emplace_back([arcs] {
        for (int round = 0; round < 200; ++round) ASSERT_TRUE(param_verify(*acquire(arcs)));
      });
    }
  }
  EXPECT_EQ(cspmem_use(), at_rest);
}

TEST_F(Registry, ThreadsGoOnDecodingAfterTheHeapsWereDestroyedAndMadeAgain) {
  // Every other time without the registry's teardown, as when that has faulted.
  std::barrier restart(2, [orderly = true]() mutable noexcept {
    if (orderly) param_registry_free();
    orderly = !orderly;
    cspmem_done();
    start();
  });
  const auto decode = [&] {
    const ByteVector der = from_hex("3009 06072a850302021f02");
    for (int round = 0; round < 5; ++round) {
      ByteReader whole(der), cut(Bytes(der).first(10));
      EXPECT_TRUE(keyasn_cipher_params_get(whole));
      EXPECT_FALSE(keyasn_cipher_params_get(cut));
      restart.arrive_and_wait();
    }
  };
  const std::jthread first(decode), second(decode);
}

TEST_F(Identifiers, BlobParametersNameTheirSetsBothWays) {
  ByteVector blob(40);
  ByteWriter out(blob);
  ASSERT_TRUE(keyasn_pubkey_params_put(out, *acquire("33.1"), *acquire("30.2")));
  ASSERT_TRUE(keyasn_cipher_params_put(out, *acquire("31.7")));
  EXPECT_EQ(to_vector(out.written()),
            from_hex("3012 06072a850302022101 06072a850302021e02 3009 06072a850302021f07"));

  const GuardedBytes guarded(out.written());
  ByteReader in(guarded.bytes());
  ParamSetRef key, hash;
  ASSERT_TRUE(keyasn_pubkey_params_get(in, key, hash));
  EXPECT_EQ(key->oid, oid("33.1"));
  EXPECT_EQ(hash->oid, oid("30.2"));
  EXPECT_EQ(keyasn_cipher_params_get(in)->oid, oid("31.7"));
  EXPECT_TRUE(in.empty());
}

TEST_F(Identifiers, BlobParametersOfAWrongKindOrBeyondTheBlobAreRefused) {
  const size_t at_rest = cspmem_use();
  const ByteVector cases[] = {
      from_hex("3012 06072a850302021e01 06072a850302021e01"),  // a hash set as the key set
      from_hex("3012 06072a850302021f01 06072a850302021e01"),  // a cipher set as the key set
      from_hex("3012 06072a850302022003 06072a850302021f01"),  // a cipher set as the hash set
      from_hex("3012 06072a850302022001 06072a850302021e01"),  // an unknown set
      from_hex("3012 06072a850302022002 06072a850302021e"),
      from_hex("3009 06072a850302021e01"),
      from_hex("3009 06072a850302021f"),
      from_hex("3083100005 0683100000") + ByteVector(0x100000, 1),  // no heap serves a block for this OID
  };
  for (const ByteVector& der : cases) {
    const GuardedBytes guarded(der);
    ByteReader in(guarded.bytes());
    ParamSetRef key, hash;
    EXPECT_FALSE(keyasn_pubkey_params_get(in, key, hash) || key || hash || keyasn_cipher_params_get(in));
    EXPECT_EQ(cspmem_use(), at_rest);
  }
}

TEST_F(Identifiers, AContainersAlgorithmLeavesOutTheDefaultCipherSet) {
  const std::string sets = "06072a850302022003 06072a850302021e01";
  const std::pair<std::string, std::string> cases[] = {
      {"31.1", "301c 06062a8503020214 3012" + sets},
      {"31.2", "3025 06062a8503020214 301b" + sets + "80072a850302021f02"}};
  for (const auto& [cipher, der] : cases) {
    const auto algorithm = keyasn_pubkey_algid_new(oid("32.3").c_str(), nullptr, oid(cipher).c_str());
    ASSERT_TRUE(algorithm);
    EXPECT_EQ(to_vector(asn_bytes(asn_encode(*algorithm).get())), from_hex(der));
    KeyParamOids oids;
    ASSERT_TRUE(keyasn_pubkey_params_parse(*asn_decode<X509_ALGOR>(from_hex(der)), oids));
    EXPECT_EQ(oids.key.get(), oid("32.3"));
    EXPECT_EQ(oids.hash.get(), oid("30.1"));
    EXPECT_EQ(oids.cipher.get(), oid(cipher));
  }
  EXPECT_FALSE(keyasn_pubkey_algid_new_default("commonName"));

  KeyParamOids oids;
  EXPECT_TRUE(keyasn_pubkey_params_parse(*asn_decode<X509_ALGOR>(from_hex("3004 06022a03")), oids));
  EXPECT_FALSE(oids.key || oids.hash || oids.cipher);
  for (const char* der : {"3006 06022a03 0500", "3007 06022a03 0101ff", "3006 06022a03 3000"}) {
    EXPECT_FALSE(keyasn_pubkey_params_parse(*asn_decode<X509_ALGOR>(from_hex(der)), oids)) << der;
  }
}

TEST_F(Identifiers, AnOidTextIsNeverCutShort) {
  std::string longest = "1.2";
  while (longest.size() < 127) longest += ".1";
  EXPECT_EQ(keyasn_oid_text(asn_object_new(longest.c_str()).get(), "").get(), longest);
  EXPECT_FALSE(keyasn_oid_text(asn_object_new((longest + "1").c_str()).get(), ""));
  EXPECT_TRUE(last_error_is(NTE_BAD_KEY_STATE));
}

TEST_F(Identifiers, OctetsOverwriteALongerStringAndReplaceAShorterOne) {
  const auto string = asn_string_new(from_hex("010203"));
  ASSERT_TRUE(keyasn_octets_put(*string, from_hex("aabb")));
  EXPECT_EQ(to_hex(asn_bytes(string.get())), "aabb03");
  ASSERT_TRUE(keyasn_octets_put(*string, from_hex("aabbccdd")));
  EXPECT_EQ(to_hex(asn_bytes(string.get())), "aabbccdd");
}

}  // namespace
