#include "tests/support/core_setup.h"

#include <stdexcept>

#include "core/error_detail.h"
#include "core/exponentiation.h"

namespace {

ByteVector published_number(const std::string& oid, const std::string& name) {
  const ByteVector digits = published_parameter_set(oid).bytes(name);
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

ScopedHeaps::ScopedHeaps() {
  if (!cspmem_init() || !error_detail_init()) throw std::runtime_error("cannot create the heaps");
}

ScopedHeaps::~ScopedHeaps() {
  error_detail_done();
  cspmem_done();
}

CoreSetup::CoreSetup()
    : default_sbox(sbox_create(SBOX_DEFAULT)), generator(random_create(nullptr, *default_sbox)) {
  if (!random_seed(*generator, {})) throw std::runtime_error("cannot seed the generator");
}

PublishedDomain::PublishedDomain(const std::string& oid)
    : p_(published_number(oid, "p")),
      q_(published_number(oid, "q")),
      a_(published_number(oid, "a")),
      table_(secbuf_create(bignum_power_table_size(p_.size()), HEAP_GENERAL)) {
  if (!bignum_power_table(a_, table_->bytes(), p_)) throw std::runtime_error("cannot build the power table");
  secbuf_seal(*table_);
}

OwnedBuffer published_sbox(const std::string& oid) {
  PackedSbox packed;
  copy_bytes(packed, published_parameter_set(oid).bytes("sbox"));
  return sbox_create(packed);
}

ByteVector revealed(const MaskedSecret& secret) {
  ByteVector clear(secret.size());
  masked_reveal(secret, clear);
  return clear;
}

bool despite_chance(const std::function<bool()>& work) {
  error_detail_set(DETAIL_NONE);
  if (work()) return true;
  const ErrorDetailCode detail = error_detail_get();
  return (detail == DETAIL_RNG_BLOCK || detail == DETAIL_RNG_STATS) && work();
}
