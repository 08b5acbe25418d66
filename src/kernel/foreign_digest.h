// MD2, MD5 and SHA-1, which OpenSSL computes.
#pragma once

#include <openssl/md2.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "support/bytes.h"
#include "support/provider.h"

struct DigestAlgorithm;

// Plain data: a copy goes on from where its source stood.
struct ForeignDigest {
  const DigestAlgorithm* algorithm;
  union {
    MD2_CTX md2;
    MD5_CTX md5;
    SHA_CTX sha1;
  };
};

// False for any other algorithm.
bool digest_init(ForeignDigest& digest, ALG_ID algorithm);
size_t digest_size(const ForeignDigest& digest);
void digest_update(ForeignDigest& digest, Bytes data);
// The digest may be fed further.
void digest_final(const ForeignDigest& digest, MutableBytes value);
