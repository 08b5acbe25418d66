// GOST R 34.11-94.
#include "support/integrity_hash.h"
#include "tests/core/fixture.h"

namespace {

using Hash = CoreTest;

TEST_F(Hash, GivesTheKnownAnswers) {
  for (const DataSection& known : known_answers("hash")) {
    HashValue digest;
    hctx_digest(digest, known.message(), sbox_table(*published_sbox(known.text("set"))));
    EXPECT_EQ(to_hex(digest), known.text("digest"));
  }
}

// Bytes of all ones make the control sum carry through every word.
TEST_F(Hash, AnySplitAgreesWithTheIntegrityLibraryAtEveryPoint) {
  const OwnedBuffer sbox = sbox_create(SBOX_HASH_TEST);
  const ByteVector message = ByteVector(100, 0xFF) + arbitrary_bytes(1100);
  for (const size_t size : {1, 31, 32, 33, 1000}) {
    OwnedHashContext context = hctx_create(nullptr);
    IntegrityHashContext reference;
    integr_hash_init(reference);
    for (size_t done = 0; done < message.size(); done += size) {
      const Bytes piece = Bytes(message).subspan(done, std::min(size, message.size() - done));
      hctx_update(piece, *context, *sbox);
      integr_hash_update(reference, piece);
      HashValue digest;
      IntegrityDigest expected;
      hctx_final(digest, *context, *sbox);
      integr_hash_final(reference, expected);
      ASSERT_EQ(digest, expected) << size << " " << done;
      context = hctx_duplicate(*context);
    }
  }
}

TEST_F(Hash, AStartVectorCountsAndMustBeUndamaged) {
  const OwnedBuffer start = secbuf_copy(pattern(32), HEAP_GENERAL);
  HashValue streamed, at_once, from_zero;
  hctx_final(streamed, *hctx_create(start.get()), *default_sbox);
  hctx_digest(at_once, {}, sbox_table(*default_sbox), start->bytes());
  hctx_digest(from_zero, {}, sbox_table(*default_sbox));
  EXPECT_EQ(streamed, at_once);
  EXPECT_NE(streamed, from_zero);

  start->data[1] ^= 1;
  EXPECT_FALSE(hctx_create(start.get()));
}

}  // namespace
