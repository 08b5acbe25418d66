#include "core/signature.h"

#include "core/bignum.h"
#include "core/exponentiation.h"
#include "core/random.h"
#include "core/residue.h"

namespace {

// Of q, and so of r and s.
constexpr size_t SCALAR_SIZE = GOST_SIGNATURE_SIZE / 2;
constexpr size_t SCALAR_WORDS = SCALAR_SIZE / sizeof(Word);

Bytes power_table_of(const GostDomain& domain) {
  return domain.power_table ? domain.power_table->bytes() : Bytes();
}

// Whether 0 < x < limit.
bool in_range(const Bignum& x, const Bignum& limit) {
  return x.size() == limit.size() && !bignum_is_zero(x) && bignum_cmp(x, limit) < 0;
}

bool is_one(const Bignum& x) { return bignum_top_word(x) == 0 && x[0] == 1; }

// Any multiple of q counts as one, not only zero: it would drop k from s = xr + kH and give x away, and a
// caller may set the hash value at will.
Bignum hash_as_number(const HashValue& hash, const Bignum& q) {
  Bignum h(q.size());
  bignum_divmod({}, h, Bignum(hash), q);
  if (bignum_is_zero(h)) h[0] = 1;
  return h;
}

bool compute_signature(GostSignature& signature, const HashValue& hash, Bytes k, const MaskedSecret& x,
                       const GostDomain& domain) {
  const Bignum q(domain.q);
  Bignum w(domain.p.size() / sizeof(Word));
  Bignum r(SCALAR_WORDS);
  Bignum s(SCALAR_WORDS);
  Bignum xr(SCALAR_WORDS);
  if (!bignum_modexp_table(w.mutable_bytes(), domain.a, power_table_of(domain), k, domain.p) ||
      !bignum_divmod({}, r, w, q) || !bignum_mulmod_masked(xr, r, x, q) ||
      !bignum_mulmod(s, Bignum(k), hash_as_number(hash, q), q)) {
    return false;
  }
  if (bignum_add(s, xr) || bignum_cmp(s, q) >= 0) bignum_sub_inplace(s, q);
  if (bignum_is_zero(s)) return false;  // no verifier would take it

  copy_bytes(signature, r.bytes());
  copy_bytes(MutableBytes(signature).subspan(SCALAR_SIZE), s.bytes());
  return true;
}

}  // namespace

bool bignum_gost94_sign(RandomGenerator& generator, GostSignature& signature, const HashValue& hash, Bytes k,
                        const MaskedSecret& x, const GostDomain& domain) {
  std::array<uint8_t, 2> probe;  // nothing is signed with a generator that has stopped working
  if (!generator.get_bytes(generator, probe)) return false;
  return without_residue<BIGNUM_STACK_DEPTH>(
      [&] { return compute_signature(signature, hash, k, x, domain); });
}

SignatureCheck bignum_gost94_verify(const GostSignature& signature, const HashValue& hash, Bytes y,
                                    const GostDomain& domain) {
  const Bignum q(domain.q);
  const Bignum r(Bytes(signature).first(SCALAR_SIZE));
  const Bignum s(Bytes(signature).last(SCALAR_SIZE));
  if (!in_range(r, q) || !in_range(s, q)) return SignatureCheck::MISMATCH;

  Bignum v(SCALAR_WORDS);
  Bignum z1(SCALAR_WORDS);
  Bignum z2(SCALAR_WORDS);
  bignum_sub(z2, q, r);
  if (!bignum_inverse_mod_q(v.mutable_bytes(), hash_as_number(hash, q).bytes(), domain.q) ||
      !bignum_mulmod(z1, s, v, q) || !bignum_mulmod(z2, z2, v, q)) {
    return SignatureCheck::FAILED_MOD_Q;
  }

  Bignum u(domain.p.size() / sizeof(Word));
  // u = a^z1 * y^z2 mod p, in one chain of squarings, into which a's windows multiply the odd powers of its
  // table. A public value of zero makes u zero, which fails as a product modulo p.
  if (!bignum_modexp2_table(u.mutable_bytes(), domain.a, power_table_of(domain), z1.bytes(), y, z2.bytes(),
                            domain.p) ||
      bignum_is_zero(u)) {
    return SignatureCheck::FAILED_MOD_P;
  }
  Bignum expected_r(SCALAR_WORDS);
  if (!bignum_divmod({}, expected_r, u, q)) return SignatureCheck::FAILED_MOD_Q;
  return bignum_cmp(r, expected_r) == 0 ? SignatureCheck::VALID : SignatureCheck::MISMATCH;
}

OwnedSecret masked_public_value(const MaskedSecret& x, const GostDomain& domain) {
  if (domain.power_table && !secbuf_verify(*domain.power_table)) return fail(NTE_FAIL);
  const SecretBlock y(domain.p.size());
  if (!y) return nullptr;
  if (!bignum_modexp_table_masked(y.bytes(), domain.a, power_table_of(domain), x, domain.p)) {
    return fail(NTE_FAIL);
  }
  return masked_create_public(y.bytes());
}

bool bignum_gost94_private_valid(const MaskedSecret& x, const GostDomain& domain) {
  // q is prime, so it divides x just if it divides (q - 1) * x. The product spares us x in clear.
  return without_residue<BIGNUM_STACK_DEPTH>([&] {
    const Bignum q(domain.q);
    Bignum product(q.size());
    bignum_sub_word(product, q, 1);
    return bignum_mulmod_masked(product, product, x, q) && !bignum_is_zero(product);
  });
}

bool bignum_gost94_k_valid(Bytes k, const GostDomain& domain) {
  return without_residue<BIGNUM_STACK_DEPTH>([&] { return in_range(Bignum(k), Bignum(domain.q)); });
}

bool bignum_gost94_public_valid(Bytes y, const GostDomain& domain) {
  if (y.size() != domain.p.size()) return false;
  Bignum number(y);
  return in_range(number, Bignum(domain.p)) && !is_one(number) &&
         bignum_modexp(number.mutable_bytes(), y, domain.q, domain.p) && is_one(number);
}
