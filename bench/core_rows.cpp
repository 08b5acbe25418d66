// The core's rows: cipher, hash, generator and signatures.
#include "bench/yardsticks.h"
#include "core/cipher_mac.h"
#include "core/cipher_modes.h"
#include "core/exponentiation.h"
#include "core/key_meshing.h"
#include "tests/support/core_setup.h"

namespace {

void bulk_rows(RandomGenerator& generator) {
  const Yardstick y = plain_cipher_yardstick();
  const Yardstick l = plain_lanes_yardstick();
  bench_measure("Y: the plain cipher", y.workload);
  bench_compare("L: the plain cipher in lanes", l.workload, y);

  const OwnedBuffer sbox = sbox_create(SBOX_CIPHER_1);
  const OwnedCipherContext context = cctx_create_random(generator);
  ByteVector data = pattern(BENCH_BUFFER_SIZE);
  const auto workload = [&](const char* name, const std::function<bool()>& work) {
    return Workload{[name, work] { bench_require(work(), name); }, data.size()};
  };
  const auto row = [&](const char* name, const Yardstick& yardstick, double target,
                       const std::function<bool()>& work) {
    bench_compare(name, workload(name, work), yardstick, at_least(target));
  };
  const auto meshing = [&](CipherMode mode) {
    return [&, mode] { return cctx_process(data, *context, *sbox, mode); };
  };

  // Blocks that do not wait for each other go through the rounds side by side, as L's do.
  row("ECB", l, 0.9, [&] { return cctx_ecb_encrypt(data, *context, *sbox); });
  row("counter mode with meshing", l, 0.9, meshing(CIPHER_MODE_GAMMA));
  row("CFB decryption with meshing", l, 0.9, meshing(CIPHER_MODE_CFB_DECRYPT));
  row("MAC with meshing", y, 1.6, [&] {
    cctx_process_mac(data, *context, *sbox);
    return true;
  });
  row("hash", y, 1.5, [&] {
    HashValue digest;
    hctx_digest(digest, data, sbox_table(*sbox));
    return true;
  });
  // Once in some thousand megabytes, five blocks in a row fail the poker test.
  row("generator", y, 0.25,
      [&] { return random_get_bytes(generator, data) || random_get_bytes(generator, data); });

  // The processor overlaps Y's blocks on its own. In CFB encryption each waits for the one before, so the
  // second row, against a plain CFB that meshes as well, is what masking costs there.
  const Workload cfb = workload("CFB encryption", meshing(CIPHER_MODE_CFB_ENCRYPT));
  bench_compare("CFB encryption with meshing", cfb, y, at_least(0.85));
  bench_compare("the same, against a plain CFB with meshing", cfb, plain_cfb_yardstick());
}

void signature_rows(RandomGenerator& generator) {
  const PublishedDomain set(OID_DEFAULT_KEY_SET);
  const GostDomain domain = set.with_table();
  const OwnedSecret x = masked_create_random(generator, GOST_KEY_SIZE);
  const OwnedSecret y = masked_public_value(*x, domain);
  HashValue hash;
  ByteVector k(GOST_KEY_SIZE);
  bench_require(random_get_bytes(generator, hash) && random_get_bytes(generator, k), "Drawing");
  k.back() = 0x80;  // all 256 bits, and below q

  const Yardstick e = openssl_exponentiation_yardstick(domain.a, k, domain.p);
  bench_measure("E: OpenSSL's exponentiation", e.workload);

  GostSignature signature;
  const auto sign = [&] {
    bench_require(bignum_gost94_sign(generator, signature, hash, k, *x, domain), "Signing");
  };
  const auto verify = [&] {
    bench_require(bignum_gost94_verify(signature, hash, y->value->bytes(), domain) == SignatureCheck::VALID,
                  "Verification");
  };
  ByteVector power(domain.p.size());
  const auto exponentiate = [&] {
    bench_require(bignum_modexp(power, domain.a, k, domain.p), "The exponentiation");
  };
  bench_compare("exponentiation, 1024 bits", {exponentiate}, e, at_most(1.05));
  bench_compare("signing, 1024 bits", {sign}, e, at_most(0.4));
  bench_compare("verification, 1024 bits", {verify}, e, at_most(1.3));
}

}  // namespace

void bench_rows() {
  const CoreSetup core;
  bulk_rows(*core.generator);
  signature_rows(*core.generator);
}
