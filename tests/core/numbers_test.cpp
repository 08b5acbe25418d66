// The arithmetic against OpenSSL's, and GOST R 34.10-94 on top of it.
#include <openssl/bn.h>

#include "core/exponentiation.h"
#include "core/montgomery.h"
#include "tests/core/fixture.h"
#include "tests/support/reference.h"

namespace {

// The reference: one of OpenSSL's numbers.
struct Reference {
  Reference(Bytes bytes = {}) : number(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)) {}
  operator BIGNUM*() const { return number.get(); }

  ByteVector bytes(size_t size) const {
    ByteVector bytes(size);
    EXPECT_GE(BN_bn2lebinpad(*this, bytes.data(), static_cast<int>(size)), 0);
    return bytes;
  }

  Owned<BIGNUM, BN_free> number;
};

class Numbers : public CoreTest {
 protected:
  // Mostly words at the edges, which drive long carries and the division's rare corrections.
  ByteVector operand(size_t words) {
    constexpr Word EDGES[] = {0,          0,          1,          2,          0x7FFFFFFF,
                              0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
    ByteVector bytes = arbitrary_bytes(4 * words);
    if (dice() % 4 == 0) return bytes;
    for (size_t at = 0; at < bytes.size(); at += 4) {
      if (const size_t pick = dice() % 12; pick < std::size(EDGES)) store_le32(&bytes[at], EDGES[pick]);
    }
    return bytes;
  }

  // Each way of making products that this processor has.
  static std::vector<ProductCode> product_codes() {
    std::vector<ProductCode> codes = {ProductCode::PORTABLE};
    if (bignum_product_code() != ProductCode::PORTABLE) codes.push_back(bignum_product_code());
    return codes;
  }

  ByteVector reference_power(Bytes base, Bytes exponent, Bytes modulus) {
    const Reference power;
    EXPECT_TRUE(BN_mod_exp(power, Reference(base), Reference(exponent), Reference(modulus), scratch.get()));
    return power.bytes(modulus.size());
  }

  Owned<BN_CTX, BN_CTX_free> scratch{BN_CTX_new()};
};

TEST_F(Numbers, SumsDifferencesAndProductsAgreeWithOpenSsl) {
  for (int round = 0; round < 3000; ++round) {
    const size_t words = dice() % 32 + 1;
    const ByteVector a = operand(words), b = operand(words), c = operand(8);
    const Reference expected;
    EXPECT_EQ(bignum_cmp(Bignum(a), Bignum(b)), BN_cmp(Reference(a), Reference(b)));

    Bignum sum(a);
    const Word carry = bignum_add(sum, Bignum(b));
    BN_add(expected, Reference(a), Reference(b));
    ASSERT_EQ(to_vector(sum.bytes()) + bytes_of(carry), expected.bytes(a.size() + 4));
    ASSERT_EQ(bignum_sub_inplace(sum, Bignum(b)), carry);
    ASSERT_EQ(to_vector(sum.bytes()), a);

    WideBignum product(words + 8);
    BN_mul(expected, Reference(a), Reference(c), scratch.get());
    bignum_mul(product, Bignum(a), Bignum(c));
    ASSERT_EQ(to_vector(product.bytes()), expected.bytes(a.size() + c.size()));
    bignum_mul_masked(product, Bignum(a), *masked(c));
    ASSERT_EQ(to_vector(product.bytes()), expected.bytes(a.size() + c.size()));
  }
}

TEST_F(Numbers, DivisionAgreesWithOpenSsl) {
  // The first needs the divisor added back; in the second the estimate starts at its cap.
  std::vector<std::pair<ByteVector, ByteVector>> cases = {
      {from_hex("00000000 00000000 00000080 ffffff7f"), from_hex("01000000 00000000 00000080")},
      {from_hex("00000000 feffffff 00000080"), from_hex("ffffffff 00000080")}};
  while (cases.size() < 40000) {
    const size_t limit = cases.size() % 10 == 0 ? 32 : 4;
    cases.emplace_back(operand(dice() % (2 * limit) + 1), operand(dice() % limit + 1));
  }
  for (const auto& [dividend, divisor] : cases) {
    WideBignum quotient(dividend.size() / 4);
    Bignum remainder(ByteVector(divisor.size(), 0xEE));
    const bool divided = bignum_divmod(quotient, remainder, WideBignum(dividend), Bignum(divisor));
    ASSERT_EQ(divided, !BN_is_zero(Reference(dividend)) && !BN_is_zero(Reference(divisor)));
    if (!divided) continue;
    const Reference expected_quotient, expected_remainder;
    BN_div(expected_quotient, expected_remainder, Reference(dividend), Reference(divisor), scratch.get());
    ASSERT_EQ(to_vector(quotient.bytes()), expected_quotient.bytes(dividend.size()));
    ASSERT_EQ(to_vector(remainder.bytes()), expected_remainder.bytes(divisor.size()));
  }
}

TEST_F(Numbers, ModularProductsAndSquaresAgreeWithOpenSslForAnyModulus) {
  for (const ProductCode code : product_codes()) {
    for (int round = 0; round < 6000; ++round) {
      const size_t words = std::array{8, 16, 32, 5}[round % 4];
      const ByteVector m = operand(words), a = operand(words), b = operand(words);
      if (BN_is_zero(Reference(m))) continue;
      const Modulus modulus = bignum_modulus(m, code);
      EXPECT_EQ(modulus.n0 != 0, m[0] % 2 == 1 && words != 5);
      Bignum product = bignum_to_mont(Bignum(a), modulus);
      Bignum square = product;
      bignum_modmul(product, product, bignum_to_mont(Bignum(b), modulus), modulus);
      bignum_modsqr(square, square, modulus);
      const Reference expected, expected_square;
      BN_mod_mul(expected, Reference(a), Reference(b), Reference(m), scratch.get());
      BN_mod_sqr(expected_square, Reference(a), Reference(m), scratch.get());
      ASSERT_EQ(to_vector(bignum_from_mont(product, modulus).bytes()), expected.bytes(m.size()));
      ASSERT_EQ(to_vector(bignum_from_mont(square, modulus).bytes()), expected_square.bytes(m.size()));
    }
  }
}

// Residues at the top of their range, as products of converted numbers seldom are, drive every carry to its
// end. A residue's product is a * b / R, so R times it must be a * b modulo the modulus.
TEST_F(Numbers, ProductsOfTheLargestResiduesAgreeWithOpenSsl) {
  for (const ProductCode code : product_codes()) {
    for (const size_t size : {32, 64, 128}) {
      ByteVector all_ones(size, 0xFF), top_and_one(size), ones_but_a_word(size, 0xFF);
      top_and_one.front() = 1;
      top_and_one.back() = 0x80;
      ones_but_a_word[4] = 0;
      for (const ByteVector& m : {all_ones, top_and_one, ones_but_a_word}) {
        const Modulus modulus = bignum_modulus(m, code);
        ASSERT_NE(modulus.n0, 0U);
        Reference r;
        ASSERT_TRUE(BN_lshift(r, BN_value_one(), static_cast<int>(8 * size)));
        ByteVector below = m, further_below = m;
        below[0] -= 1;
        further_below[0] -= 2;
        for (const auto& [a, b] : {std::pair{below, below}, std::pair{below, further_below}}) {
          Bignum product(size / sizeof(Word)), square(size / sizeof(Word));
          bignum_modmul(product, Bignum(a), Bignum(b), modulus);
          bignum_modsqr(square, Bignum(a), modulus);
          const Reference expected, expected_square, times_r, square_times_r;
          BN_mod_mul(expected, Reference(a), Reference(b), Reference(m), scratch.get());
          BN_mod_mul(times_r, Reference(product.bytes()), r, Reference(m), scratch.get());
          BN_mod_sqr(expected_square, Reference(a), Reference(m), scratch.get());
          BN_mod_mul(square_times_r, Reference(square.bytes()), r, Reference(m), scratch.get());
          EXPECT_EQ(BN_cmp(times_r, expected), 0) << size << " " << to_hex(m);
          EXPECT_EQ(BN_cmp(square_times_r, expected_square), 0) << size << " " << to_hex(m);
          EXPECT_LT(BN_cmp(Reference(product.bytes()), Reference(m)), 0);
        }
      }
    }
  }
}

TEST_F(Numbers, EveryWayToAPowerAgreesWithOpenSsl) {
  for (const size_t words : {8, 16, 32, 3}) {
    ByteVector m = arbitrary_bytes(4 * words);
    m[0] |= 1;
    const ByteVector base = operand(words);
    ByteVector table(bignum_power_table_size(m.size()));
    ASSERT_TRUE(bignum_power_table(base, table, m));

    for (unsigned round = 0; round < 100; ++round) {
      ByteVector exponent(32);
      if (round < 34) exponent.front() = round;
      if (round >= 34 && round < 42) exponent.back() = (round - 34) << 5;
      if (round >= 42) exponent = operand(8);
      const ByteVector expected = reference_power(base, exponent, m);
      ByteVector power(m.size());
      EXPECT_TRUE(bignum_modexp(power, base, exponent, m) && power == expected) << to_hex(exponent);
      EXPECT_TRUE(bignum_modexp_masked(power, base, *masked(exponent), m) && power == expected);
      EXPECT_TRUE(bignum_modexp_table_masked(power, base, table, *masked(exponent), m) && power == expected);
    }
  }
  ByteVector power(32, 1);
  EXPECT_FALSE(bignum_modexp(power, pattern(32), pattern(32), ByteVector(32)));
  EXPECT_FALSE(bignum_power_table(pattern(32), {}, pattern(32)));
  EXPECT_TRUE(bignum_modexp(power, ByteVector(32), pattern(32), ByteVector(32, 0xFF)));
  EXPECT_EQ(power, ByteVector(32));
}

TEST_F(Numbers, TheProductOfTwoPowersAgreesWithOpenSsl) {
  const ByteVector m = to_vector(PublishedDomain(OID_DEFAULT_KEY_SET).without_table().p);
  const Reference modulus(m);
  const ByteVector zero(32), one = ByteVector{1} + ByteVector(31);
  const ByteVector small_base = {1, 0, 0, 0}, short_exponent = {7, 0, 0, 0};
  const std::vector<std::array<ByteVector, 4>> cases = {
      {operand(32), operand(8), operand(32), operand(8)},
      {operand(32), zero, operand(32), operand(8)},  // exponents of zero and one
      {operand(32), operand(8), operand(32), zero},
      {operand(32), one, operand(32), one},
      {operand(32), zero, operand(32), zero},
      {operand(32), operand(8), operand(32), short_exponent},  // different lengths
      {operand(32), short_exponent, operand(32), operand(8)},
      {operand(32), operand(32), operand(32), operand(1)},
      {ByteVector(128), operand(8), operand(32), operand(8)},  // bases of zero and one
      {small_base, operand(8), ByteVector(128), zero},
      {small_base, operand(8), small_base, operand(8)},
      {m, operand(8), operand(32), operand(8)},  // the modulus itself is zero
  };
  for (const auto& [base1, exponent1, base2, exponent2] : cases) {
    const Reference expected, second;
    ASSERT_TRUE(BN_mod_exp(expected, Reference(base1), Reference(exponent1), modulus, scratch.get()));
    ASSERT_TRUE(BN_mod_exp(second, Reference(base2), Reference(exponent2), modulus, scratch.get()));
    ASSERT_TRUE(BN_mod_mul(expected, expected, second, modulus, scratch.get()));
    ByteVector product(m.size()), table(bignum_power_table_size(m.size()));
    EXPECT_TRUE(bignum_modexp2(product, base1, exponent1, base2, exponent2, m));
    EXPECT_EQ(product, expected.bytes(m.size())) << to_hex(exponent1) << " " << to_hex(exponent2);
    ASSERT_TRUE(bignum_power_table(base1, table, m));
    product.assign(m.size(), 0);
    EXPECT_TRUE(bignum_modexp2_table(product, base1, table, exponent1, base2, exponent2, m));
    EXPECT_EQ(product, expected.bytes(m.size())) << "with a table";
  }
  // An even modulus and one of another size take the way without Montgomery's form.
  for (const size_t words : {8, 5}) {
    ByteVector other = operand(words);
    const ByteVector base = operand(words), exponent = operand(8);
    other[0] &= 0xFE;
    if (BN_is_zero(Reference(other))) continue;
    const Reference expected;
    ASSERT_TRUE(BN_mod_exp(expected, Reference(base), Reference(exponent), Reference(other), scratch.get()));
    ASSERT_TRUE(BN_mod_sqr(expected, expected, Reference(other), scratch.get()));
    ByteVector product(other.size()), table(bignum_power_table_size(other.size()));
    EXPECT_TRUE(bignum_modexp2(product, base, exponent, base, exponent, other));
    EXPECT_EQ(product, expected.bytes(other.size()));
    ASSERT_TRUE(bignum_power_table(base, table, other));
    EXPECT_TRUE(bignum_modexp2_table(product, base, table, exponent, base, exponent, other));
    EXPECT_EQ(product, expected.bytes(other.size())) << "with a table";
  }
  ByteVector product(32);
  EXPECT_FALSE(bignum_modexp2(product, pattern(32), pattern(32), pattern(32), pattern(32), ByteVector(32)));
  const ByteVector short_table(bignum_power_table_size(32) - 32);
  EXPECT_FALSE(bignum_modexp2_table(product, pattern(32), short_table, pattern(32), pattern(32), pattern(32),
                                    ByteVector(32, 0xFF)));
}

TEST_F(Numbers, InversesModuloQAgreeWithOpenSsl) {
  const ByteVector q = to_vector(PublishedDomain(OID_DEFAULT_KEY_SET).without_table().q);
  ByteVector q_minus_one = q, q_plus_one = q, two(32);
  --q_minus_one[0];
  ++q_plus_one[0];
  two[0] = 2;
  std::vector<ByteVector> cases = {two, q_minus_one, q_plus_one, ByteVector(32, 0xFF)};
  while (cases.size() < 50) cases.push_back(operand(8));
  for (const ByteVector& x : cases) {
    const Reference expected;
    ASSERT_TRUE(BN_mod_inverse(expected, Reference(x), Reference(q), scratch.get()));
    ByteVector inverse(32);
    EXPECT_TRUE(bignum_inverse_mod_q(inverse, x, q));
    EXPECT_EQ(inverse, expected.bytes(32)) << to_hex(x);
  }
  // Multiples of q have none; nor has anything modulo an even number or one whose divisor is shared.
  ByteVector inverse(32);
  ByteVector even = q, composite(32);
  even[0] &= 0xFE;
  composite[0] = 15;
  const ByteVector three = {3};
  EXPECT_FALSE(bignum_inverse_mod_q(inverse, q, q));
  EXPECT_FALSE(bignum_inverse_mod_q(inverse, ByteVector(32), q));
  EXPECT_FALSE(bignum_inverse_mod_q(inverse, two, even));
  EXPECT_FALSE(bignum_inverse_mod_q(inverse, three, composite));
}

class Signatures : public Numbers {
 protected:
  // Also holds the signature against the reference, which knows nothing of how it was made.
  GostSignature sign(Bytes hash) {
    GostSignature signature;
    EXPECT_TRUE(bignum_gost94_sign(*generator, signature, array_of<HashValue>(hash), k, *x, domain));
    EXPECT_TRUE(reference_gost94_valid(reference, y, hash, signature)) << to_hex(signature);
    return signature;
  }

  void use_set(const std::string& oid) {
    set = std::make_unique<PublishedDomain>(oid);
    domain = set->with_table();
    reference = reference_domain(oid);
  }

  SignatureCheck verify(Bytes signature, Bytes hash) {
    return bignum_gost94_verify(array_of<GostSignature>(signature), array_of<HashValue>(hash), y, domain);
  }

  std::unique_ptr<PublishedDomain> set = std::make_unique<PublishedDomain>(OID_DEFAULT_KEY_SET);
  GostDomain domain = set->with_table();
  ReferenceDomain reference = reference_domain(OID_DEFAULT_KEY_SET);
  ByteVector k = pattern(32);
  OwnedSecret x = masked(arbitrary_bytes(32));
  ByteVector y = revealed(*masked_public_value(*x, domain));
  const ByteVector zero = ByteVector(32);
  const ByteVector one = ByteVector{1} + ByteVector(31);
};

TEST_F(Signatures, GiveTheKnownAnswersWithAndWithoutTheTable) {
  for (const DataSection& known : known_answers("signature")) {
    use_set(known.text("set"));
    x = masked(known.bytes("x"));
    k = known.bytes("k");
    y = known.bytes("y");
    ByteVector forged = known.bytes("r_then_s");
    forged[40] ^= 1;
    EXPECT_TRUE(reference_gost94_valid(reference, y, known.bytes("h"), known.bytes("r_then_s")));
    EXPECT_FALSE(reference_gost94_valid(reference, y, known.bytes("h"), forged));
    for (const GostDomain& each : {set->with_table(), set->without_table()}) {
      domain = each;
      EXPECT_EQ(revealed(*masked_public_value(*x, domain)), y);
      EXPECT_EQ(to_hex(sign(known.bytes("h"))), known.text("r_then_s"));
      EXPECT_EQ(verify(known.bytes("r_then_s"), known.bytes("h")), SignatureCheck::VALID);
    }
  }
}

TEST_F(Signatures, NothingChangedOrOutOfRangeVerifies) {
  const ByteVector hash = arbitrary_bytes(32);
  const ByteVector signature = to_vector(sign(hash));
  const ByteVector r = to_vector(Bytes(signature).first(32)), s = to_vector(Bytes(signature).last(32));
  EXPECT_EQ(verify(signature, hash), SignatureCheck::VALID);
  EXPECT_EQ(verify(signature, pattern(32)), SignatureCheck::MISMATCH);
  for (const ByteVector& wrong : {zero, one, to_vector(domain.q)}) {
    EXPECT_EQ(verify(wrong + s, hash), SignatureCheck::MISMATCH);
    EXPECT_EQ(verify(r + wrong, hash), SignatureCheck::MISMATCH);
  }
  y = ByteVector(y.size());
  EXPECT_EQ(verify(signature, hash), SignatureCheck::FAILED_MOD_P);
}

// Otherwise the signature of q would be s = xr, from which anyone could divide out the private key.
TEST_F(Signatures, AHashValueOfZeroOrOfQCountsAsOne) {
  const GostSignature of_one = sign(one);
  for (const Bytes hash : {Bytes(zero), domain.q}) {
    EXPECT_EQ(sign(hash), of_one);
    EXPECT_EQ(verify(of_one, hash), SignatureCheck::VALID);
  }
}

// Chosen so that kH and xr are both q - 1 modulo q: their sum 2q - 2 needs 257 bits on every set, whose q all
// lie above 2^255, and s must come out as q - 2.
TEST_F(Signatures, AreSoundOnEverySetAlsoWhereTheSumOfTheirTermsOverflows) {
  for (const char* oid : SIGNING_SETS) {
    use_set(oid);
    const Reference q(domain.q), p(domain.p), a(domain.a), r, minus_one, inverse, sum, expected_s;
    BN_sub(minus_one, q, BN_value_one());
    BN_lshift1(sum, minus_one);
    ASSERT_GT(BN_num_bits(sum), 256) << oid;
    BN_sub(expected_s, minus_one, BN_value_one());

    k = arbitrary_bytes(32);
    k.back() = 0x7F;  // below q
    BN_mod_exp(r, a, Reference(k), p, scratch.get());
    BN_nnmod(r, r, q, scratch.get());
    BN_mod_inverse(inverse, r, q, scratch.get());
    BN_mod_mul(inverse, inverse, minus_one, q, scratch.get());
    x = masked(inverse.bytes(32));
    y = reference_power(domain.a, inverse.bytes(32), domain.p);
    BN_mod_inverse(inverse, Reference(k), q, scratch.get());
    BN_mod_mul(inverse, inverse, minus_one, q, scratch.get());

    const GostSignature signature = sign(inverse.bytes(32));
    EXPECT_EQ(to_vector(Bytes(signature).first(32)), r.bytes(32)) << oid;
    EXPECT_EQ(to_vector(Bytes(signature).last(32)), expected_s.bytes(32)) << oid;
    EXPECT_EQ(verify(signature, inverse.bytes(32)), SignatureCheck::VALID) << oid;

    const ByteVector clear_x = arbitrary_bytes(32);
    x = masked(clear_x);
    y = reference_power(domain.a, clear_x, domain.p);
    for (int i = 0; i < 8; ++i) {
      k = arbitrary_bytes(32);
      const ByteVector hash = arbitrary_bytes(32);
      EXPECT_EQ(verify(sign(hash), hash), SignatureCheck::VALID) << oid;
    }
  }
}

TEST_F(Signatures, SigningFailsWithoutAGeneratorAndWhenSWouldBeZero) {
  GostSignature signature = sign(one);
  RandomGenerator broken = broken_generator();
  EXPECT_FALSE(bignum_gost94_sign(broken, signature, {}, k, *x, domain));

  const Reference hash, q(domain.q);  // -xr / k
  BN_mod_inverse(hash, Reference(k), q, scratch.get());
  BN_mod_mul(hash, hash, Reference(revealed(*x)), q, scratch.get());
  BN_mod_mul(hash, hash, Reference(Bytes(signature).first(32)), q, scratch.get());
  BN_sub(hash, q, hash);
  EXPECT_FALSE(bignum_gost94_sign(*generator, signature, array_of<HashValue>(hash.bytes(32)), k, *x, domain));
}

TEST_F(Signatures, NumbersOutsideTheirGroupsAreTold) {
  EXPECT_TRUE(bignum_gost94_private_valid(*x, domain));
  EXPECT_TRUE(bignum_gost94_k_valid(one, domain));
  for (const Bytes wrong : {Bytes(zero), domain.q}) {
    EXPECT_FALSE(bignum_gost94_private_valid(*masked(wrong), domain));
    EXPECT_FALSE(bignum_gost94_k_valid(wrong, domain));
  }

  EXPECT_TRUE(bignum_gost94_public_valid(y, domain));
  ByteVector minus_one = to_vector(domain.p), plus_one = minus_one;
  --minus_one[0];
  ++plus_one[0];
  for (const ByteVector& wrong :
       {ByteVector(128), one + ByteVector(96), minus_one, plus_one, pattern(128), one}) {
    EXPECT_FALSE(bignum_gost94_public_valid(wrong, domain));
  }
}

TEST_F(Signatures, ADamagedPowerTableGivesNoPublicValue) {
  const OwnedBuffer damaged = secbuf_clone(*domain.power_table);
  damaged->checksum ^= 1;
  domain.power_table = damaged.get();
  EXPECT_FAILS_WITH(masked_public_value(*x, domain), NTE_FAIL);
}

}  // namespace
