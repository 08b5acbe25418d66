// The GOST parameter sets that the provider knows. Numbers are least significant byte first.
#pragma once

#include <array>

#include "core/self_test_answers.h"
#include "support/provider.h"
#include "support/sbox_table.h"

enum ParamSetKind : uint32_t {
  PARAM_KIND_ANY = 0,  // for a lookup by OID
  PARAM_KIND_HASH = 30,
  PARAM_KIND_CIPHER = 31,
  PARAM_KIND_SIGNATURE = 32,
  PARAM_KIND_EXCHANGE = 33,
  PARAM_KIND_TEST_SIGNATURE = 34,  // with a 512-bit p
  PARAM_KIND_TEST_EXCHANGE = 35,   // there is no such set
};

// Whether sets of the kind have p, q and a.
constexpr bool param_kind_is_key(ParamSetKind kind) { return kind >= PARAM_KIND_SIGNATURE; }

struct ParamSetNumbers {
  Bytes p;
  Bytes q;
  Bytes a;
  // What p and q were generated from, where that is published; else zero and empty.
  uint32_t x0;
  uint32_t c;
  Bytes d;
};

struct ParamSetDescriptor {
  ParamSetKind kind;
  const char* oid;

  const PackedSbox* sbox;  // hash and cipher sets
  Bytes start_vector;      // hash sets

  // Cipher sets.
  DWORD key_meshing;
  DWORD mode;
  ALG_ID wrap_algorithm;  // ALGID_WRAP_DIVERSIFIED or ALGID_WRAP_PLAIN

  const ParamSetNumbers* numbers;  // signature and exchange sets

  bool tested;                     // by the self-tests
  const SelfTestAnswers* answers;  // of a tested set, unless it is a cipher set
};

// 1.2.643.2.2.32.2 stands twice: as a signature set, and later as an exchange set.
extern const std::array<ParamSetDescriptor, 23> PARAM_SET_TABLE;

// PP_ENUM_PARAM_SETS lists this many leading rows. The rest are the cipher sets with plain key wrapping.
constexpr size_t PARAM_SETS_ENUMERATED = 19;
