#include "core/hash.h"

#include <algorithm>

#include "core/hash_step.h"
#include "core/residue.h"

namespace {

constexpr size_t BLOCK_SIZE = sizeof(HashValue);
// Keys and passwords are hashed too, so every entry wipes the stack that it used.
constexpr size_t STACK_DEPTH = 2048;

// Takes whole blocks.
void absorb(Bytes blocks, HashContext& context, const ExpandedSbox& table) {
  auto chaining_value = std::bit_cast<HashQuarters>(context.chaining_value);
  auto control_sum = std::bit_cast<HashQuarters>(context.control_sum);
  for (size_t at = 0; at < blocks.size(); at += BLOCK_SIZE) {
    HashQuarters block;
    std::memcpy(block.data(), &blocks[at], BLOCK_SIZE);
    hctx_step(chaining_value, block, table);
    hctx_add256(control_sum, block);
  }
  context.chaining_value = std::bit_cast<HashValue>(chaining_value);
  context.control_sum = std::bit_cast<HashValue>(control_sum);
}

void feed(Bytes data, HashContext& context, const ExpandedSbox& table) {
  const size_t pending = context.count % BLOCK_SIZE;
  context.count += static_cast<uint32_t>(data.size());
  if (pending > 0) {
    const Bytes head = data.first(std::min(BLOCK_SIZE - pending, data.size()));
    copy_bytes(MutableBytes(context.partial).subspan(pending), head);
    if (pending + head.size() < BLOCK_SIZE) return;
    absorb(context.partial, context, table);
    data = data.subspan(head.size());
  }
  const Bytes tail = data.last(data.size() % BLOCK_SIZE);
  absorb(data.first(data.size() - tail.size()), context, table);
  context.partial = {};
  copy_bytes(context.partial, tail);
}

HashValue finish(HashContext context, const ExpandedSbox& table) {
  if (context.count % BLOCK_SIZE != 0) absorb(context.partial, context, table);

  // The standard's bit length would shift by 29.
  const std::array<uint32_t, 8> length = {context.count << 3, context.count >> 24};
  auto value = std::bit_cast<HashQuarters>(context.chaining_value);
  hctx_step(value, std::bit_cast<HashQuarters>(length), table);
  hctx_step(value, std::bit_cast<HashQuarters>(context.control_sum), table);
  return std::bit_cast<HashValue>(value);
}

}  // namespace

void hctx_destroy(HashContext* context) { cspmem_free(context, HEAP_GENERAL); }

OwnedHashContext hctx_create(const SecureBuffer* start_vector) {
  if (start_vector && !secbuf_verify(*start_vector)) return nullptr;
  OwnedHashContext context(cspmem_new<HashContext>().release());
  if (context && start_vector) copy_bytes(context->chaining_value, start_vector->bytes().first(BLOCK_SIZE));
  return context;
}

OwnedHashContext hctx_duplicate(const HashContext& source) {
  OwnedHashContext copy = hctx_create(nullptr);
  if (copy) *copy = source;
  return copy;
}

void hctx_update(Bytes data, HashContext& context, const SecureBuffer& sbox) {
  without_residue<STACK_DEPTH>([&] { feed(data, context, sbox_table(sbox)); });
}

void hctx_final(HashValue& digest, const HashContext& context, const SecureBuffer& sbox) {
  without_residue<STACK_DEPTH>([&] { digest = finish(context, sbox_table(sbox)); });
}

void hctx_digest(HashValue& digest, Bytes data, const ExpandedSbox& table, Bytes start_vector) {
  without_residue<STACK_DEPTH>([&] {
    HashContext context = {};
    copy_bytes(context.chaining_value, start_vector);
    feed(data, context, table);
    digest = finish(context, table);
  });
}
