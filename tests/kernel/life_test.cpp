// The kernel's start, its stored seed and its fatal stop, over a random source that the tests control.
#include <future>
#include <thread>

#include "companions/common/locations.h"
#include "core/check_memory.h"
#include "core/sbox.h"
#include "core/tester.h"
#include "core/timing_entropy.h"
#include "kernel/kernel.h"
#include "support/app_paths.h"
#include "support/kcsupport.h"
#include "support/registry.h"
#include "tests/kernel/keys.h"
#include "tests/support/key_media.h"
#include "tests/support/process.h"
#include "tests/support/scripted_random.h"

std::atomic<bool> clocks_stand_still = false;
constexpr uint64_t STILL_CLOCKS = 0x5EC0'0000'0000'0001;

// This program's clocks, in place of the machine's: a counter, which a test may stop so that the input of a
// start is known.
void timing_entropy_sample(MutableBytes sample) {
  static std::atomic<uint64_t> ticks = 0;
  const uint64_t now = clocks_stand_still ? STILL_CLOCKS : ++ticks;
  copy_bytes(sample, bytes_of(now));
}

namespace {

using namespace std::chrono_literals;
using Draws = std::vector<DWORD>;

constexpr auto A_MOMENT = 200ms;

std::function<KcStatus(DWORD count)> on_draw;

template <class Work>
auto in_background(Work work) {
  return std::async(std::launch::async, work);
}

// A call that faults while it holds the context's lock.
HRESULT hash_unreadable_data(const Hash& hash) {
  const GuardedBytes nothing({});
  return error_of(CPHashData(hash.provider(), hash, nothing.bytes().data(), 1, 0));
}

// Starts and ends without a kernel.
class KernelLife : public testing::Test {
 protected:
  void SetUp() override {
    provoke_fatal_stop();
    const std::string path = built_file("scripted_random.dll");
    ASSERT_TRUE(apppath_set_default("kcrandom.dll", path.c_str()));
    decltype(random_script)* entry = nullptr;
    ASSERT_TRUE(extlib_bind(LoadLibraryA(path.c_str()), "random_script", entry));
    script = entry();
    *script = {KC_RANDOM_KIND_UNATTENDED, [](DWORD count) { return on_draw(count); }};
    record_draws();
    ASSERT_EQ(extlib_kcsupport_load(), KC_OK);
    exits_before_ = service_exit_count();
  }

  void TearDown() override {
    clocks_stand_still = false;
    provoke_fatal_stop();
    extlib_kcsupport_unload();
    register_app_path("kcrandom.dll");
  }

  void record_draws() {
    on_draw = [this](DWORD count) {
      draws.push_back(count);
      return KC_OK;
    };
  }

  // What a new kernel with one context asks of the source.
  Draws draws_of_a_start() {
    provoke_fatal_stop();
    draws.clear();
    EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), S_OK);
    return draws;
  }

  // Returns when a key generation on the context is in progress. It goes on when `resume` is fulfilled.
  std::future<HRESULT> begin_slow_operation(HCRYPTPROV provider) {
    on_draw = [this](DWORD) {
      reached_.set_value();
      resume.get_future().wait();
      return KC_OK;
    };
    auto result = in_background([=] { return generate_error(provider, AT_SIGNATURE); });
    reached_.get_future().wait();
    return result;
  }

  static ByteVector stored_seed() {
    ByteVector seed(100);
    DWORD length = seed.size();
    EXPECT_EQ(support_registry_get_hex(R"(\local\Random\RootRandomSeed)", &length, seed.data()), KC_OK);
    return slice(seed, 0, length);
  }

  int exits() const { return service_exit_count() - exits_before_; }

  // From another thread, which would wait for any lock that this one still held.
  void expect_a_new_kernel_to_serve() {
    record_draws();
    in_background([] {
      const Context context("new", CRYPT_NEWKEYSET);
      EXPECT_EQ(generate_error(context, AT_SIGNATURE), S_OK);
      EXPECT_EQ(kernel_get().context_count, 1u);
    }).get();
  }

  const ScratchKey support_registry{HKEY_LOCAL_MACHINE, SUPPORT_REGISTRY_KEY};
  const ScratchMedia media;
  RandomScript* script = nullptr;
  Draws draws;
  std::promise<void> resume;

 private:
  std::promise<void> reached_;
  int exits_before_ = 0;
};

TEST_F(KernelLife, AStartTakesFromTheSourceWhatNoSoundSeedGives) {
  EXPECT_EQ(draws_of_a_start(), (Draws{64, 64}));
  const ByteVector seed = stored_seed();
  ASSERT_EQ(seed.size(), 48u);
  EXPECT_EQ(draws_of_a_start(), (Draws{0, 64}));

  ByteVector bad_check_word = seed;
  ++bad_check_word[44];
  for (const ByteVector& damaged : {bad_check_word, slice(seed, 0, 47), seed + seed}) {
    support_registry_put_hex(ROOT_SEED_PATH, damaged.size(), damaged.data());
    EXPECT_EQ(draws_of_a_start(), (Draws{64, 64})) << damaged.size();
  }

  script->kind = KC_RANDOM_KIND_SCARCE;
  support_registry_put_hex(ROOT_SEED_PATH, bad_check_word.size(), bad_check_word.data());
  EXPECT_EQ(draws_of_a_start(), Draws{0});
}

// With the clocks standing still, a start must store what a generator stores that is seeded from the stored
// seed and the start's two timing samples. The seed of the start is read at the acquisition's draw.
TEST_F(KernelLife, AStartCarriesOnFromTheStoredSeed) {
  clocks_stand_still = true;
  RandomFreshInput timing = {};
  fresh_input_sample(timing, 0);
  fresh_input_sample(timing, 1);
  for (const uint8_t first : {0, 1}) {
    RandomSavedState stored = {};
    copy_bytes(stored.state, Bytes(pattern(RANDOM_STATE_SIZE + first)).subspan(first));
    checkmem_compute(stored.state, stored.checksum);
    ASSERT_EQ(support_registry_put_hex(ROOT_SEED_PATH, sizeof stored, bytes_of(stored).data()), KC_OK);
    provoke_fatal_stop();
    ByteVector seed_of_the_start;
    on_draw = [&](DWORD) {
      seed_of_the_start = stored_seed();
      return KC_OK;
    };
    EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), S_OK);

    const OwnedBuffer sbox = sbox_create(SBOX_DEFAULT);
    const OwnedGenerator model = random_create(nullptr, *sbox);
    RandomSavedState expected;
    ASSERT_TRUE(random_seed(*model, {.saved = &stored, .fresh = &timing}));
    ASSERT_TRUE(random_save_state(*model, expected));
    EXPECT_EQ(seed_of_the_start, to_vector(bytes_of(expected))) << int{first};
  }
}

TEST_F(KernelLife, AcquisitionsKeyPairsAndSelfTestsEachStoreANewSeed) {
  const Context context("keys", CRYPT_NEWKEYSET);
  const struct {
    std::function<void()> step;
    Draws from_unattended, from_scarce;
  } cases[] = {{[] { Context(); }, {64}, {}},
               {[&] { generate_key(context, AT_SIGNATURE); }, {20}, {20}},
               {[] { tester_run(); }, {64}, {}}};
  for (const auto& c : cases) {
    script->kind = KC_RANDOM_KIND_SCARCE;
    draws.clear();
    c.step();
    EXPECT_EQ(draws, c.from_scarce);

    script->kind = KC_RANDOM_KIND_UNATTENDED;
    draws.clear();
    const ByteVector before = stored_seed();
    c.step();
    EXPECT_EQ(draws, c.from_unattended);
    EXPECT_NE(stored_seed(), before);
    EXPECT_EQ(script->open_sources, 1) << "the kernel's own, and no other";
  }
}

TEST_F(KernelLife, AFailedReseedingMakesNoKeyAndLeavesTheKernelUsable) {
  const Context context("keys", CRYPT_NEWKEYSET);
  on_draw = [](DWORD) { return KC_E_DEVICE; };
  EXPECT_EQ(generate_error(context, AT_SIGNATURE), NTE_FAIL);
  EXPECT_EQ(generate_error(Context(), ALGID_EPHEMERAL_EXCHANGE), S_OK);
  record_draws();
  EXPECT_EQ(generate_error(context, AT_SIGNATURE), S_OK);
  EXPECT_EQ(exits(), 0);
}

TEST_F(KernelLife, AStartThatFailsTellsTheHostAndCanBeRepeated) {
  on_draw = [](DWORD) { return KC_E_DEVICE; };
  EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_KEYSET_ENTRY_BAD);
  apppath_delete_key("kcrandom.dll");
  EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_KEYSET_ENTRY_BAD);
  EXPECT_EQ(exits(), 2);
  register_app_path("kcrandom.dll");
  expect_a_new_kernel_to_serve();
}

TEST_F(KernelLife, AFaultEndsTheKernelWithItsHandlesAndItsLibraries) {
  const Context context("keys", CRYPT_NEWKEYSET);
  const Hash hash = create_hash(context);
  EXPECT_EQ(hash_unreadable_data(hash), NTE_FAIL);
  EXPECT_EQ(exits(), 1);
  EXPECT_EQ(cspmem_use(), 0u);
  EXPECT_EQ(script->open_sources, 0);
  EXPECT_EQ(GetModuleHandleA("kcmedia.dll"), nullptr);
  EXPECT_EQ(error_of(CPDestroyHash(context, hash)), NTE_BAD_UID);
  {
    // The next kernel's first objects, while the caller still holds the old handles.
    const Context fresh;
    const Hash newer = create_hash(fresh);
    EXPECT_GT(HCRYPTPROV{fresh}, HCRYPTHASH{hash});
    EXPECT_EQ(error_of(CPDestroyHash(context, hash)), NTE_BAD_UID);
    EXPECT_EQ(newer.word(HP_ALGID), ALGID_GOST_HASH);
  }

  expect_a_new_kernel_to_serve();
  EXPECT_GT(HCRYPTPROV{Context()}, HCRYPTHASH{hash});
  EXPECT_EQ(error_of(CPDestroyHash(context, hash)), NTE_BAD_UID);
  EXPECT_EQ(exits(), 1);
}

TEST_F(KernelLife, AFaultInTheTeardownIsContained) {
  const Context context;
  static uint8_t foreign_block[64];
  kernel_get().root.random.generator->output_block->data = foreign_block;
  provoke_fatal_stop();
  EXPECT_EQ(exits(), 1);
  expect_a_new_kernel_to_serve();

  // The teardown never reached the libraries, and later tests must not find this source still bound.
  provoke_fatal_stop();
  extlib_kcrandom_unload(true);
  extlib_kcsupport_unload();
}

TEST_F(KernelLife, AFaultInTheStartStrandsNoneOfTheThreadsThatWaitedForIt) {
  std::vector<std::future<HRESULT>> waiting;
  std::atomic<bool> faulted = false;
  on_draw = [&](DWORD) {
    if (faulted.exchange(true)) return KC_OK;  // a thread that came too late to wait starts a new kernel
    for (int i = 0; i < 4; ++i) {
      waiting.push_back(in_background([] { return acquisition_error(nullptr, CRYPT_VERIFYCONTEXT); }));
    }
    waiting.back().wait_for(A_MOMENT);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    return KC_OK;
  };
  EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_KEYSET_ENTRY_BAD);
  waiting.clear();
  EXPECT_EQ(exits(), 1);
  expect_a_new_kernel_to_serve();
}

TEST_F(KernelLife, TheFatalStopWaitsForAnOperationInProgressAndRefusesNewOnes) {
  const Context busy("keys", CRYPT_NEWKEYSET), faulting, bystander;
  const Hash hash = create_hash(faulting);
  auto slow = begin_slow_operation(busy);
  auto fault = in_background([&] { return hash_unreadable_data(hash); });
  EXPECT_TRUE(eventually([&] { return error_of(CPGenRandom(bystander, 0, nullptr)) == NTE_BAD_UID; }));
  EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_KEYSET_ENTRY_BAD);
  EXPECT_EQ(fault.wait_for(A_MOMENT), std::future_status::timeout);
  EXPECT_EQ(exits(), 0);

  resume.set_value();
  EXPECT_EQ(slow.get(), S_OK);
  EXPECT_EQ(fault.get(), NTE_FAIL);
  EXPECT_EQ(exits(), 1);
  record_draws();
  user_key(Context("keys"), AT_SIGNATURE);
}

TEST_F(KernelLife, AReleaseWaitsForTheOperationInProgressAndOnlyOneSucceeds) {
  const Context context("keys", CRYPT_NEWKEYSET);
  auto slow = begin_slow_operation(context);
  const auto release = [&] { return CPReleaseContext(context, 0); };
  auto first = in_background(release), second = in_background(release);
  EXPECT_EQ(first.wait_for(A_MOMENT), std::future_status::timeout);

  resume.set_value();
  EXPECT_EQ(slow.get(), S_OK);
  EXPECT_EQ(first.get() + second.get(), 1);
  EXPECT_EQ(kernel_handle_count(), 0u);
  EXPECT_EQ(kernel_get().context_count, 0u);
}

// The tester never rests, so every stop finds it at work.
TEST_F(KernelLife, FaultsOnManyThreadsBesideABusyTesterNeverHang) {
  register_app_path("kcrandom.dll");
  const ScratchKey settings(HKEY_CURRENT_USER, PARAMETERS_KEY);
  registry_set_word(settings.get(), "TesterPeriod", 0);
  const auto work = [&] {
    while (exits() < 20) {
      HCRYPTPROV provider = 0;
      HCRYPTHASH hash = 0;
      if (CPAcquireContext(&provider, nullptr, CRYPT_VERIFYCONTEXT, nullptr) &&
          CPCreateHash(provider, ALGID_GOST_HASH, 0, 0, &hash)) {
        EXPECT_NE(hash_unreadable_data({provider, hash}), S_OK);
      }
      Sleep(1);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back(work);
  }
  provoke_fatal_stop();
  expect_a_new_kernel_to_serve();
}

}  // namespace
