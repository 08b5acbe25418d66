// What it takes to use the core without a kernel. Link core_setup.
#pragma once

#include <functional>

#include "core/random.h"
#include "core/signature.h"
#include "tests/support/data.h"

// The private heaps and the error detail slot, for a scope.
class ScopedHeaps {
 public:
  ScopedHeaps();
  ScopedHeaps(const ScopedHeaps&) = delete;
  ~ScopedHeaps();
};

// Those, and a seeded generator without an owner.
struct CoreSetup {
  CoreSetup();

  ScopedHeaps heaps;
  OwnedBuffer default_sbox;
  OwnedGenerator generator;
};

// The published numbers of a signature or exchange set, in the system's byte order, and their power table.
class PublishedDomain {
 public:
  explicit PublishedDomain(const std::string& oid);

  GostDomain with_table() const { return {p_, q_, a_, table_.get()}; }
  GostDomain without_table() const { return {p_, q_, a_, nullptr}; }

 private:
  ByteVector p_, q_, a_;
  OwnedBuffer table_;
};

// The expansion of the published box of a hash or cipher set.
OwnedBuffer published_sbox(const std::string& oid);

// By chance the generator rejects about one block in 27 thousand million and fails one statistics test in 380
// million.
// Work that fails for one of these two reasons is done once more.
bool despite_chance(const std::function<bool()>& work);

// A secret in clear.
ByteVector revealed(const MaskedSecret& secret);
