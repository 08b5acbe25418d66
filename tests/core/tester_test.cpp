// The self-tests, the thread that repeats them, and the gate.
#include "core/tester.h"

#include <atomic>

#include "support/registry.h"
#include "tests/core/fixture.h"
#include "tests/support/machine.h"

namespace {

DWORD now;
DWORD test_clock() { return now; }

// Stands where the kernel does.
class Tester : public CoreTest {
 protected:
  Tester() {
    current = this;
    now = 0;
    rwlock_init(root.lock);
    root.generator = std::move(generator);
  }

  ~Tester() override {
    tester_stop();
    tester_start(host);  // leaves every bit set for the tests that follow
    tester_stop();
    rwlock_delete(root.lock);
  }

  static bool test_sets(SelfTestRun& run) {
    Tester& t = *current;
    ++t.runs_begun;
    if (t.fault) RaiseException(STATUS_ACCESS_VIOLATION, 0, 0, nullptr);
    selftest_hash_set(run, "1.2.643.2.2.30.0", *t.hash_test, SELFTEST_ANSWERS_HASH_TEST);
    selftest_hash_set(run, "1.2.643.2.2.30.1", *t.hash_1, SELFTEST_ANSWERS_HASH_1);
    selftest_cipher_set(run, "1.2.643.2.2.31.0", *t.cipher_test);
    selftest_cipher_set(run, "1.2.643.2.2.31.1", *t.default_sbox);
    selftest_signature_set(run, SignatureSetKind::TEST, t.small_domain, SELFTEST_ANSWERS_SIGN_TEST);
    selftest_signature_set(run, SignatureSetKind::PRODUCTION, t.large_domain, SELFTEST_ANSWERS_SIGN_1);
    run.bits &= ~t.forced_failures;
    return t.expandable;
  }

  static void refresh_root() {
    EXPECT_EQ(HandleToULong(current->root.lock.section.OwningThread), GetCurrentThreadId());
    ++current->runs_ended;
  }

  void set_period(DWORD seconds) { ASSERT_TRUE(registry_set_word(settings.get(), "TesterPeriod", seconds)); }

  static SelfTestBits failures_of_a_run() {
    tester_run(test_clock);
    const SelfTestBits failures = ~tester_result_bits(SELFTEST_ALL_PASSED);
    EXPECT_EQ(tester_gate(test_clock), failures == 0);
    return failures;
  }

  static inline Tester* current;
  ScratchKey settings{HKEY_CURRENT_USER, PARAMETERS_KEY};
  RandomRoot root;
  OwnedBuffer start_vector = secbuf_borrow(HASH_ZERO_START_VECTOR, HEAP_GENERAL);
  const TesterHost host = {&root, start_vector.get(), test_sets, refresh_root};

  OwnedBuffer hash_test = sbox_create(SBOX_HASH_TEST);
  OwnedBuffer hash_1 = sbox_create(SBOX_HASH_1);
  OwnedBuffer cipher_test = sbox_create(SBOX_CIPHER_TEST);
  const PublishedDomain small_set{"1.2.643.2.2.32.0"};
  const PublishedDomain large_set{"1.2.643.2.2.32.2"};
  GostDomain small_domain = small_set.without_table();
  GostDomain large_domain = large_set.with_table();
  bool expandable = true;
  SelfTestBits forced_failures = 0;
  bool fault = false;
  std::atomic<int> runs_begun = 0;
  std::atomic<int> runs_ended = 0;
};

TEST_F(Tester, DamageClearsTheBitsOfItsTestsUntilARunPasses) {
  ASSERT_TRUE(tester_start(host, true, test_clock));
  EXPECT_EQ(runs_ended, 1);
  const size_t use = cspmem_use();
  EXPECT_EQ(failures_of_a_run(), 0);
  EXPECT_EQ(cspmem_use(), use);

  const std::pair<Bytes, SelfTestBits> cases[] = {{hash_test->bytes(), 0x10180},
                                                  {hash_1->bytes(), 0x180},
                                                  {cipher_test->bytes(), 0x7F},
                                                  {small_domain.a, 0x2600},
                                                  {large_domain.power_table->bytes(), 0x5800}};
  for (const auto& [data, failures] : cases) {
    const auto flip = [damaged = data] {
      for (size_t i = 0; i < damaged.size(); i += 16) const_cast<uint8_t&>(damaged[i]) ^= 1;
    };
    flip();
    EXPECT_EQ(failures_of_a_run(), failures);
    flip();
  }
  expandable = false;
  EXPECT_EQ(failures_of_a_run(), SELFTEST_ECB_ENC);
  expandable = true;
  EXPECT_EQ(failures_of_a_run(), 0);
}

TEST_F(Tester, TheGateClosesAfterThirtyMinutesAlsoAcrossTheClocksWrap) {
  now = 0xFFFFFF00;
  ASSERT_TRUE(tester_start(host, false, test_clock));
  now += 1'800'000;
  EXPECT_TRUE(tester_gate(test_clock));
  ++now;
  EXPECT_FAILS_WITH(tester_gate(test_clock), NTE_FAIL);
  EXPECT_EQ(error_detail_get(), DETAIL_SELFTEST);
  EXPECT_TRUE(tester_passed(SELFTEST_ALL_PASSED));
  EXPECT_EQ(runs_begun, 0);
  EXPECT_EQ(failures_of_a_run(), 0);
}

TEST_F(Tester, AFailedTestStopsTheSeedingOfContextGeneratorsButNotOfTheRoot) {
  ASSERT_TRUE(tester_start(host, false, test_clock));
  const RandomOwner owner = {text_bytes("name"), start_vector.get(), &root};
  const OwnedGenerator owned = random_create(&owner, *default_sbox);

  expandable = false;
  ASSERT_EQ(failures_of_a_run(), SELFTEST_ECB_ENC);
  EXPECT_FAILS_WITH(random_seed(*owned, {.key = masked_create(nullptr, pattern(32))}), NTE_FAIL);
  EXPECT_TRUE(random_seed(*owned, {}));

  hash_1 = sbox_create(SBOX_HASH_2);
  failures_of_a_run();
  error_detail_set(DETAIL_NONE);
  EXPECT_FAILS_WITH(random_seed(*owned, {}), NTE_FAIL);
  EXPECT_EQ(error_detail_get(), DETAIL_SELFTEST);
  EXPECT_TRUE(random_seed(*root.generator, {}));
}

// A failed refill would cost the service its keys and masks, so the generator goes on without the encryption:
// its input then stirs in as the root gave it. The root gives the same bytes to both generators. Each block
// takes the input of the next as soon as it is made, so the first two came while the CFB passed.
TEST_F(Tester, AnUntestedCfbLeavesTheInputOfAKeyedGeneratorUnencrypted) {
  root.generator->get_bytes = [](RandomGenerator&, MutableBytes out) {
    copy_bytes(out, pattern(out.size()));
    return true;
  };
  ASSERT_TRUE(tester_start(host, false, test_clock));
  const RandomOwner owner = {text_bytes("name"), start_vector.get(), &root};
  const auto fresh = array_of<RandomFreshInput>(pattern(RANDOM_FRESH_SIZE));
  const auto seeded = [&] {
    OwnedGenerator keyed = random_create(&owner, *default_sbox);
    EXPECT_TRUE(random_seed(*keyed, {.key = masked_create(nullptr, pattern(32)), .fresh = &fresh}));
    return keyed;
  };
  const OwnedGenerator tested = seeded(), untested = seeded();
  ByteVector with_cfb(3 * RANDOM_BLOCK_SIZE), without(with_cfb.size());
  ASSERT_TRUE(random_get_bytes(*tested, with_cfb));

  forced_failures = SELFTEST_CFB_ENC;
  ASSERT_EQ(failures_of_a_run(), SELFTEST_CFB_ENC);
  error_detail_set(DETAIL_NONE);
  EXPECT_TRUE(random_get_bytes(*untested, without));
  EXPECT_EQ(error_detail_get(), DETAIL_CFB_UNTESTED);
  const auto block = [](Bytes stream, size_t index) {
    return to_vector(stream.subspan(index * RANDOM_BLOCK_SIZE, RANDOM_BLOCK_SIZE));
  };
  EXPECT_EQ(block(without, 1), block(with_cfb, 1));
  EXPECT_NE(block(without, 2), block(with_cfb, 2));
}

TEST_F(Tester, AContextGeneratorMakesNoBlockWhileItsMixingIsUntested) {
  ASSERT_TRUE(tester_start(host, false, test_clock));
  const RandomOwner owner = {text_bytes("name"), start_vector.get(), &root};
  const OwnedGenerator owned = random_create(&owner, *default_sbox);
  ASSERT_TRUE(random_seed(*owned, {}));
  forced_failures = SELFTEST_RANDOM;
  ASSERT_EQ(failures_of_a_run(), SELFTEST_RANDOM);
  ByteVector block(RANDOM_BLOCK_SIZE);  // its last byte calls for the next block
  EXPECT_FAILS_WITH(random_get_bytes(*owned, block), NTE_FAIL);
  EXPECT_EQ(error_detail_get(), DETAIL_SELFTEST);
  EXPECT_TRUE(random_get_bytes(*root.generator, block));
}

TEST_F(Tester, ThePeriodIsASettingWithALimit) {
  EXPECT_EQ(tester_read_period(), 600);
  EXPECT_EQ(GetLastError(), 0);
  for (const auto& [set, used] : {std::pair<DWORD, DWORD>{0, 0}, {900, 900}, {901, 600}, {0x80000000, 600}}) {
    set_period(set);
    EXPECT_EQ(tester_read_period(), used);
  }
}

TEST_F(Tester, TheThreadRepeatsTheRunsAndStopsOnlyBetweenThem) {
  set_period(0);
  ASSERT_TRUE(tester_start(host));
  while (runs_ended < 3) Sleep(1);
  tester_stop();
  EXPECT_EQ(runs_begun, runs_ended);
  EXPECT_EQ(root.lock.section.RecursionCount, 0);
  EXPECT_TRUE(tester_gate());
}

TEST_F(Tester, AFaultEndsTheThreadAndNotTheProcess) {
  set_period(0);
  fault = true;
  ASSERT_TRUE(tester_start(host));
  while (runs_begun == 0) Sleep(1);
  Sleep(50);
  EXPECT_EQ(runs_begun, 1);
}

}  // namespace
