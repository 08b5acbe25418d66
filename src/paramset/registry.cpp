#include "paramset/registry.h"

#include <algorithm>
#include <utility>

#include "TesselAsn/blob.h"
#include "core/exponentiation.h"
#include "core/sbox.h"
#include "support/rwlock.h"

struct ParamSetNode {
  ParamSet set;   // its buffers are null while it is not expanded
  bool selected;  // the default of its kind
  bool named;     // once the answer to a lookup by OID
  uint32_t references;

  // A pinned set stays expanded until the registry goes, and its further users are not counted.
  bool pinned() const { return selected || named; }
};

namespace {

// The order of the numbers in the main buffer of a signature or exchange set.
enum NumberField : size_t { FIELD_P, FIELD_Q, FIELD_A };

// The nodes and the lock are no part of the heaps, so a set can be released whatever became of those.
std::array<ParamSetNode, PARAM_SET_TABLE.size()> nodes;
std::span<ParamSetNode> built_nodes;
RwLock registry_lock;
[[maybe_unused]] const bool registry_lock_ready = rwlock_init(registry_lock);

OwnedBuffer flatten_numbers(const ParamSetNumbers& numbers) {
  const auto unless_zero = [](const uint32_t& word) { return word ? bytes_of(word) : Bytes(); };
  const BlobRecord6 record{numbers.p, numbers.q, numbers.a, unless_zero(numbers.x0), unless_zero(numbers.c),
                           numbers.d};
  ByteWriter measure;
  blob_flatten_record6(measure, record);
  OwnedBuffer buffer = secbuf_create(measure.size(), HEAP_GENERAL);
  if (!buffer) return nullptr;
  ByteWriter out(buffer->bytes());
  blob_flatten_record6(out, record);
  secbuf_seal(*buffer);
  return buffer;
}

bool expand(ParamSet& set) {
  const ParamSetDescriptor& row = *set.descriptor;
  OwnedBuffer main = param_kind_is_key(row.kind) ? flatten_numbers(*row.numbers) : sbox_create(*row.sbox);
  if (!main) return false;
  if (row.kind == PARAM_KIND_HASH) {
    set.second = secbuf_borrow(row.start_vector, HEAP_GENERAL).release();
    if (!set.second) return false;
  }
  set.main = main.release();
  return true;
}

void collapse(ParamSetNode& node) {
  const OwnedBuffer main(std::exchange(node.set.main, nullptr));
  const OwnedBuffer second(std::exchange(node.set.second, nullptr));
  node.references = 0;
}

// The fixed-base table of a modulo p, in a checksummed buffer.
OwnedBuffer power_table(const GostDomain& domain) {
  OwnedBuffer table = secbuf_create(bignum_power_table_size(domain.p.size()), HEAP_GENERAL);
  if (!table || !bignum_power_table(domain.a, table->bytes(), domain.p)) return fail(NTE_FAIL);
  secbuf_seal(*table);
  return table;
}

// Only signature and exchange sets get one; for any other this succeeds at once.
bool add_power_table(ParamSet& set) {
  if (set.kind != PARAM_KIND_SIGNATURE && set.kind != PARAM_KIND_EXCHANGE) return true;
  if (!set.second) set.second = power_table(param_domain(set)).release();
  return set.second != nullptr;
}

// The power table may arrive while others hold the set. It never changes or leaves while they do.
const SecureBuffer* second_buffer(const ParamSet& set) {
  const LockGuard guard(registry_lock);
  return set.second;
}

template <class Matches>
ParamSetNode* find_node(Matches matches) {
  const auto found = std::ranges::find_if(built_nodes, matches);
  return found == built_nodes.end() ? nullptr : &*found;
}

// An OID that names no set of the kind leaves the kind without a default.
bool select_default(ParamSetKind kind, std::string_view oid) {
  ParamSetNode* node =
      find_node([&](const ParamSetNode& n) { return n.set.kind == kind && n.set.oid == oid; });
  if (!node) return true;
  node->selected = true;
  node->references = 1;
  return expand(node->set) && add_power_table(node->set);
}

void test_set(SelfTestRun& run, const ParamSet& set) {
  if (set.kind == PARAM_KIND_HASH) {
    selftest_hash_set(run, set.oid, param_sbox(set), *set.descriptor->answers);
  } else if (set.kind == PARAM_KIND_CIPHER) {
    selftest_cipher_set(run, set.oid, param_sbox(set));
  } else {
    const auto kind =
        set.kind == PARAM_KIND_TEST_SIGNATURE ? SignatureSetKind::TEST : SignatureSetKind::PRODUCTION;
    selftest_signature_set(run, kind, param_domain(set), *set.descriptor->answers);
  }
}

}  // namespace

bool param_registry_build(const char* hash_oid, const char* cipher_oid, const char* signature_oid,
                          const char* exchange_oid) {
  const LockGuard guard(registry_lock);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ParamSetDescriptor& row = PARAM_SET_TABLE[i];
    nodes[i] = {.set = {.kind = row.kind, .oid = row.oid, .descriptor = &row, .node = &nodes[i]}};
  }
  built_nodes = nodes;

  const bool built =
      select_default(PARAM_KIND_HASH, hash_oid ? hash_oid : OID_DEFAULT_HASH_SET) &&
      select_default(PARAM_KIND_CIPHER, cipher_oid ? cipher_oid : OID_DEFAULT_CIPHER_SET) &&
      select_default(PARAM_KIND_SIGNATURE, signature_oid ? signature_oid : OID_DEFAULT_KEY_SET) &&
      select_default(PARAM_KIND_EXCHANGE, exchange_oid ? exchange_oid : OID_DEFAULT_KEY_SET);
  if (!built) param_registry_free();
  return built;
}

void param_registry_free() {
  const LockGuard guard(registry_lock);
  for (ParamSetNode& node : std::exchange(built_nodes, {})) collapse(node);
}

ParamSetNode* param_find_by_oid(std::string_view oid) {
  return find_node([&](const ParamSetNode& node) { return node.set.oid == oid; });
}

const ParamSetDescriptor& param_descriptor(const ParamSetNode& node) { return *node.set.descriptor; }

// The sets are every caller's, so what they take from the heaps and give back counts for none: a caller that
// made the power table need not be the one whose release frees it.
ParamSetRef param_acquire(ParamSetNode& node) {
  const HeapCharge shared(nullptr);
  const LockGuard guard(registry_lock);
  if (!node.set.main) {
    if (!expand(node.set)) return nullptr;
    node.references = 1;
  } else {
    if (!node.pinned()) ++node.references;
    if (node.references > 1) add_power_table(node.set);  // without one the set is only slower
  }
  return ParamSetRef(&node.set);
}

void param_release(const ParamSet* set) {
  const HeapCharge shared(nullptr);
  const LockGuard guard(registry_lock);
  if (!set || built_nodes.empty()) return;
  ParamSetNode& node = *set->node;
  if (!node.pinned() && node.references > 0 && --node.references == 0) collapse(node);
}

ParamSetRef param_lookup(ParamSetKind kind, const char* oid) {
  const LockGuard guard(registry_lock);
  ParamSetNode* node =
      oid ? param_find_by_oid(oid)
          : find_node([&](const ParamSetNode& n) { return n.selected && n.set.kind == kind; });
  if (!node) return nullptr;
  if (oid) node->named = true;
  return param_acquire(*node);
}

GostDomain param_domain(const ParamSet& set) {
  const Bytes numbers = set.main->bytes();
  return {blob_record6_field(numbers, FIELD_P), blob_record6_field(numbers, FIELD_Q),
          blob_record6_field(numbers, FIELD_A), second_buffer(set)};
}

bool param_verify(const ParamSet& set) {
  const SecureBuffer* second = second_buffer(set);
  return secbuf_verify(*set.main) && (!second || secbuf_verify(*second));
}

bool param_test_sets(SelfTestRun& run) {
  for (ParamSetNode& node : built_nodes) {
    if (!node.set.descriptor->tested) continue;
    const ParamSetRef set = param_acquire(node);
    if (!set) return false;
    test_set(run, *set);
  }
  return true;
}
