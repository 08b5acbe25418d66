#include "service/rpc/blocks.h"

#include <cstdlib>

#include "support/bytes.h"

namespace {

constexpr size_t HEADER_SIZE = alignof(std::max_align_t);  // ends with the size
// Bulk data stays in the request. What is allocated is small, unless a string of a few bytes claims room for
// gigabytes.
constexpr size_t LARGEST_BLOCK = 0x1000000;

}  // namespace

void* rpc_block_allocate(size_t size) {
  if (size > LARGEST_BLOCK) return nullptr;
  auto* header = static_cast<uint8_t*>(std::calloc(1, HEADER_SIZE + size));
  if (!header) return nullptr;
  uint8_t* block = header + HEADER_SIZE;
  store_le32(block - sizeof(uint32_t), static_cast<uint32_t>(size));
  return block;
}

void rpc_block_free(void* block) {
  if (!block) return;
  auto* bytes = static_cast<uint8_t*>(block);
  wipe({bytes, rpc_block_size(block)});
  std::free(bytes - HEADER_SIZE);
}

size_t rpc_block_size(const void* block) {
  return load_le32(static_cast<const uint8_t*>(block) - sizeof(uint32_t));
}
