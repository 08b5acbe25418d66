// Heaps, checksums, secure buffers, masked secrets, and the error detail slot.
#include <thread>

#include "core/check_memory.h"
#include "core/timing_entropy.h"
#include "tests/core/fixture.h"

namespace {

using testing::Each;

using Heaps = CoreTest;
using Buffers = CoreTest;
using Secrets = CoreTest;

TEST_F(Heaps, BlocksComeZeroedGoWipedAndAreCounted) {
  for (const HeapClass heap_class : {HEAP_GENERAL, HEAP_SECRET, HEAP_ASN1}) {
    const size_t use = cspmem_use(heap_class);
    const MutableBytes block(static_cast<uint8_t*>(cspmem_alloc(203, heap_class)), 203);
    EXPECT_THAT(to_vector(block), Each(0));
    EXPECT_EQ(cspmem_use(heap_class), use + 203);
    std::ranges::fill(block, 0xEE);
    EXPECT_TRUE(cspmem_free(block.data(), heap_class));
    EXPECT_LT(std::ranges::count(block, 0xEE), 8);  // the heap may put links of its own there
    EXPECT_EQ(cspmem_use(heap_class), use);
    EXPECT_TRUE(cspmem_free(cspmem_alloc(CSPMEM_MAX_BLOCK, heap_class), heap_class));
  }
}

TEST_F(Heaps, MisuseRaisesItsCode) {
  const SecretBlock secret(16);
  const GeneralBlock general(16);
  alignas(16) static uint8_t foreign[64];
  const auto freeing = [](void* block, unsigned heap_class) {
    return fault_guard([&] { cspmem_free(block, static_cast<HeapClass>(heap_class)); });
  };
  const auto allocating = [](size_t size, unsigned heap_class) {
    return fault_guard([&] { cspmem_alloc(size, static_cast<HeapClass>(heap_class)); });
  };
  EXPECT_EQ(freeing(secret.data(), HEAP_GENERAL), 0xE0C10117);
  EXPECT_EQ(freeing(general.data(), HEAP_SECRET), 0xE0C20120);
  EXPECT_EQ(freeing(foreign + 32, HEAP_ASN1), 0xE0C30129);
  EXPECT_EQ(freeing(nullptr, HEAP_GENERAL), 0xE0C10117);
  for (const unsigned no_class : {0, 4}) {
    EXPECT_EQ(freeing(general.data(), no_class), 0xE0C3012F);
    EXPECT_EQ(allocating(1, no_class), 0xF1);
  }
  EXPECT_EQ(allocating(CSPMEM_HEAP_LIMIT + 1, HEAP_GENERAL), STATUS_NO_MEMORY);
}

TEST_F(Heaps, TheAsn1HooksTakeNullAndWipeWhatTheyMove) {
  cspmem_asn1_free(nullptr);
  const MutableBytes old(static_cast<uint8_t*>(cspmem_asn1_realloc(nullptr, 100, "", 0)), 100);
  std::ranges::fill(old, 0xEE);
  const Bytes grown(static_cast<uint8_t*>(cspmem_asn1_realloc(old.data(), 5000, "", 0)), 5000);
  EXPECT_EQ(to_vector(grown), ByteVector(100, 0xEE) + ByteVector(4900, 0));
  EXPECT_LT(std::ranges::count(old, 0xEE), 8);
  cspmem_asn1_free(const_cast<uint8_t*>(grown.data()));
  EXPECT_EQ(cspmem_use(HEAP_ASN1), 0);
}

TEST(FallbackValidator, TakesALiveBlockAndNotNull) {
  const HANDLE heap = GetProcessHeap();
  void* block = HeapAlloc(heap, 0, 10);
  EXPECT_TRUE(cspmem_ptr_validate(heap, 0, block));
  EXPECT_FALSE(cspmem_ptr_validate(heap, 0, nullptr));
  HeapFree(heap, 0, block);
}

TEST(CheckMemory, IsTheFunctionThatStoredSeedsCarry) {
  EXPECT_TRUE(checkmem_verify(from_hex("61626300"), 0xE6A64AD2));
  EXPECT_TRUE(checkmem_verify(from_hex("6162636465666768 ffff"), 0x205EA6DB));

  uint32_t checksum = 7;
  checkmem_compute(from_hex("616263"), checksum);
  EXPECT_EQ(checksum, 7);
  EXPECT_FALSE(checkmem_verify({}, 7));

  const ByteVector data = from_hex("6162636465666768") + ByteVector(24);
  checkmem_compute(data, checksum);
  for (size_t word = 0; word < 8; ++word) {
    ByteVector changed = data;
    store_le32(&changed[4 * word], ~load_le32(&data[4 * word]));
    EXPECT_EQ(checkmem_verify(changed, checksum), word == 3 || word == 5) << word;
  }
}

TEST_F(Buffers, ClonesCopyOwnedDataShareBorrowedDataAndKeepDamageVisible) {
  const size_t use = cspmem_use();
  const ByteVector data = pattern(32);
  {
    const OwnedBuffer owned = secbuf_copy(data, HEAP_SECRET);
    EXPECT_NE(secbuf_clone(*owned)->data, owned->data);
    EXPECT_TRUE(secbuf_verify(*secbuf_clone(*owned)));
    owned->data[1] ^= 1;
    EXPECT_FALSE(secbuf_verify(*secbuf_clone(*owned)));
    EXPECT_EQ(secbuf_clone(*secbuf_borrow(data, HEAP_GENERAL))->data, data.data());
    EXPECT_FALSE(secbuf_verify(*secbuf_create(32, HEAP_GENERAL)));
  }
  EXPECT_EQ(data, pattern(32));
  EXPECT_EQ(cspmem_use(), use);
}

TEST_F(Buffers, AnEncodingIsMeasuredWrittenAndSealed) {
  const OwnedBuffer source = secbuf_copy(from_hex("0801"), HEAP_SECRET);
  const OwnedBuffer encoding = secbuf_encode(*source, [](const void* object, uint8_t** cursor) -> int {
    const auto* run = static_cast<const uint8_t*>(object);
    if (cursor) *cursor = std::fill_n(*cursor, run[0], run[1]);
    return run[0];
  });
  EXPECT_EQ(to_vector(encoding->bytes()), ByteVector(8, 1));
  EXPECT_TRUE(secbuf_verify(*encoding));
  EXPECT_FALSE(secbuf_encode(*source, [](const void*, uint8_t**) { return -1; }));
}

TEST_F(Secrets, EveryCopyHasNewSharesOfTheSameSecret) {
  const ByteVector clear = arbitrary_bytes(48);
  const OwnedSecret secret = masked(clear);
  const OwnedSecret clone = masked_clone(generator.get(), *secret);
  const OwnedSecret assigned = masked_create_holder(generator.get(), 48);
  EXPECT_THAT(revealed(*assigned), Each(0));
  masked_assign(generator.get(), *assigned, *secret);

  std::set<ByteVector> values = {clear};
  for (const MaskedSecret* each : {secret.get(), clone.get(), assigned.get()}) {
    EXPECT_EQ(revealed(*each), clear);
    EXPECT_TRUE(masked_verify(*each));
    EXPECT_THAT(to_vector(each->mask_bytes().subspan(32)), Each(0));
    EXPECT_TRUE(values.insert(to_vector(each->value->bytes())).second);
  }
}

TEST_F(Secrets, WithoutASeededGeneratorThereIsNoMaskAndNoRandomKey) {
  const OwnedGenerator unseeded = random_create(nullptr, *default_sbox);
  const OwnedSecret secret = masked_create(unseeded.get(), pattern(32));
  EXPECT_EQ(to_vector(secret->value->bytes()), pattern(32));
  EXPECT_FAILS_WITH(masked_create_random(*unseeded, 32), NTE_FAIL);
  EXPECT_FALSE(cctx_create_random(*unseeded));
  EXPECT_NE(revealed(*masked_create_random(*generator, 32)), revealed(*masked_create_random(*generator, 32)));
}

TEST_F(Secrets, AFailingGeneratorChangesAndLeaksNothing) {
  const OwnedCipherContext context = cctx_create(generator.get(), masked(pattern(32)));
  MaskedSecret& secret = *context->key_in_use;
  const ByteVector value = to_vector(secret.value->bytes());
  context->byte_count = 5;
  const size_t use = cspmem_use();

  RandomGenerator broken = broken_generator();
  EXPECT_FALSE(masked_create(&broken, pattern(32)));
  EXPECT_FALSE(masked_clone(&broken, secret));
  EXPECT_FALSE(masked_remask(broken, secret));
  EXPECT_FALSE(cctx_create(&broken, masked(pattern(32))));
  EXPECT_FALSE(cctx_duplicate(&broken, *context));
  EXPECT_FALSE(cctx_reset(&broken, *context));
  EXPECT_EQ(to_vector(secret.value->bytes()), value);
  EXPECT_EQ(context->byte_count, 5);
  EXPECT_EQ(cspmem_use(), use);
}

TEST(ErrorDetail, BelongsToOneThreadAndOneKernel) {
  ASSERT_TRUE(error_detail_init());
  error_detail_set(DETAIL_RNG_STATS);
  std::thread([] {
    EXPECT_EQ(error_detail_get(), DETAIL_NONE);
    error_detail_set(DETAIL_SELFTEST);
  }).join();
  EXPECT_EQ(error_detail_get(), DETAIL_RNG_STATS);
  error_detail_done();

  const ScopedHeaps next_kernel;
  EXPECT_EQ(error_detail_get(), DETAIL_NONE);
}

TEST(TimingEntropy, SamplesDifferAndStayInTheirBytes) {
  std::set<ByteVector> samples;
  for (int i = 0; i < 10; ++i) {
    const GuardedBytes sample{ByteVector(TIMING_SAMPLE_SIZE)};
    timing_entropy_sample(sample.bytes());
    EXPECT_TRUE(samples.insert(to_vector(sample.bytes())).second);
  }
}

}  // namespace
