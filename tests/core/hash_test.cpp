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

// Stored keys and digests depend on these boxes. The answers come from a separate model.
TEST_F(Hash, OurOwnBoxesNeverChange) {
  const std::pair<const PackedSbox&, const char*> cases[] = {
      {SBOX_DEFAULT, "6699c9e17f9c029b6061dc69da2ae14cc01624a41abeebaa34c2aded48e90761"},
      {SBOX_HASH_2, "4b9a674c129833f24dc6d789066bb89e1c15bd2e4ec36f7e76c78f16aaf7b091"},
      {SBOX_HASH_3, "23db69cab234441eba223eda8db4b41fe6b8da89600aeeaa03de2980baa5f0f0"},
      {SBOX_HASH_4, "7ff899d03753cba1be6af8539e15b21cf242ad07863c5a1719d54b34a5adcdac"},
  };
  for (const auto& [box, expected] : cases) {
    HashValue digest;
    hctx_digest(digest, text_bytes("This is message, length=32 bytes"), sbox_table(*sbox_create(box)));
    EXPECT_EQ(to_hex(digest), expected);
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
