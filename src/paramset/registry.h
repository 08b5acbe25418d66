// The registry of parameter sets: it expands a set when it is first needed and shares the expansion.
//
//   const ParamSetRef set = param_lookup(PARAM_KIND_ANY, oid);
//   if (!set || set->kind != PARAM_KIND_HASH) return fail(NTE_BAD_KEYSET);
//
// The registry has its own lock, and takes no other while it holds it.
#pragma once

#include "core/self_tests.h"
#include "core/signature.h"
#include "paramset/table.h"

// The registry's entry for one row of the table.
struct ParamSetNode;

// An expanded set. Read it through the functions below.
struct ParamSet {
  ParamSetKind kind;
  const char* oid;
  const ParamSetDescriptor* descriptor;
  SecureBuffer* main;    // the expanded S-box, or the numbers
  SecureBuffer* second;  // the start vector, or the power table once there is one
  ParamSetNode* node;
};

// Accepts null.
void param_release(const ParamSet* set);
// An acquired set. It stays expanded for as long as this lives.
using ParamSetRef = Owned<const ParamSet, param_release>;

// The OIDs name the sets that become the defaults of their kinds, and those are expanded at once; null
// stands for the provider's own default. The heaps must exist. Whatever an earlier registry left is
// forgotten.
bool param_registry_build(const char* hash_oid = nullptr, const char* cipher_oid = nullptr,
                          const char* signature_oid = nullptr, const char* exchange_oid = nullptr);
// Frees every expansion, acquired or not. Harmless without a registry, and so is releasing a set afterwards.
void param_registry_free();

// The first row with exactly this OID, or null. Takes no reference.
ParamSetNode* param_find_by_oid(std::string_view oid);
const ParamSetDescriptor& param_descriptor(const ParamSetNode& node);

// Empty if the set cannot be expanded. A signature or exchange set gets its power table when it has a
// second user.
ParamSetRef param_acquire(ParamSetNode& node);
// One more reference to a set that the caller holds.
inline ParamSetRef param_acquire(const ParamSet& set) { return param_acquire(*set.node); }

// With an OID: that set, whatever its kind, which from then on stays expanded. With null: the default of the
// kind; the two test kinds have none. Empty if there is no such set, with no error code.
ParamSetRef param_lookup(ParamSetKind kind, const char* oid);

// Of a hash or cipher set.
inline const SecureBuffer& param_sbox(const ParamSet& set) { return *set.main; }
// Of a hash set.
inline const SecureBuffer& param_start_vector(const ParamSet& set) { return *set.second; }
// Of a signature or exchange set: p, q, a and the power table, good while the set is held.
GostDomain param_domain(const ParamSet& set);

// Whether the checksums of the set's buffers hold, that of the power table included.
bool param_verify(const ParamSet& set);

// Runs the self-tests of every tested set: the tester's TesterHost::test_sets.
bool param_test_sets(SelfTestRun& run);
