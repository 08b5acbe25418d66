#include "kernel/foreign_digest.h"

#include <algorithm>

struct DigestAlgorithm {
  ALG_ID id;
  size_t size;
  void (*init)(ForeignDigest& digest);
  void (*update)(ForeignDigest& digest, Bytes data);
  void (*final)(ForeignDigest& digest, uint8_t* value);
};

namespace {

template <auto Context, auto Init, auto Update, auto Final>
constexpr DigestAlgorithm row(ALG_ID id, size_t size) {
  return {id, size, [](ForeignDigest& digest) { Init(&(digest.*Context)); },
          [](ForeignDigest& digest, Bytes data) { Update(&(digest.*Context), data.data(), data.size()); },
          [](ForeignDigest& digest, uint8_t* value) { Final(value, &(digest.*Context)); }};
}

constexpr std::array ALGORITHMS = {
    row<&ForeignDigest::md2, MD2_Init, MD2_Update, MD2_Final>(CALG_MD2, MD2_DIGEST_LENGTH),
    row<&ForeignDigest::md5, MD5_Init, MD5_Update, MD5_Final>(CALG_MD5, MD5_DIGEST_LENGTH),
    row<&ForeignDigest::sha1, SHA1_Init, SHA1_Update, SHA1_Final>(CALG_SHA1, SHA_DIGEST_LENGTH),
};

}  // namespace

bool digest_init(ForeignDigest& digest, ALG_ID algorithm) {
  const auto found = std::ranges::find(ALGORITHMS, algorithm, &DigestAlgorithm::id);
  if (found == ALGORITHMS.end()) return false;
  digest.algorithm = &*found;
  found->init(digest);
  return true;
}

size_t digest_size(const ForeignDigest& digest) { return digest.algorithm->size; }

void digest_update(ForeignDigest& digest, Bytes data) { digest.algorithm->update(digest, data); }

void digest_final(const ForeignDigest& digest, MutableBytes value) {
  Wiped<ForeignDigest> copy;  // its last block may hold a session key
  copy_bytes(copy.bytes(), bytes_of(digest));
  digest.algorithm->final(copy, value.first(digest_size(digest)).data());
}
