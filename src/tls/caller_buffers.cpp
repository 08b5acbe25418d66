#include "tls/caller_buffers.h"

#include <array>

#include "tls/global_lock.h"

namespace {

// The record lies apart from its block, because a caller may free that with the platform's own function.
// The record then stays, and serves again when the heap reuses the address.
struct BufferRecord {
  void* block;
  BufferRecord* next;
};

constexpr size_t BUCKET_COUNT = 61;
std::array<BufferRecord*, BUCKET_COUNT> buckets;

// The link to the block's record, or the end of its bucket.
BufferRecord*& link_to(const void* block) {
  BufferRecord** link = &buckets[reinterpret_cast<uintptr_t>(block) % BUCKET_COUNT];
  while (*link && (*link)->block != block) link = &(*link)->next;
  return *link;
}

}  // namespace

void* ssp_hand_out_block(CryptMemory<void> block) {
  if (!block) return nullptr;
  const LockGuard guard(ssp_global_lock);
  BufferRecord*& record = link_to(block.get());
  if (!record) record = cryptmem_new<BufferRecord>();
  if (!record) return nullptr;
  record->block = block.release();
  return record->block;
}

bool ssp_take_back(void* block) {
  const LockGuard guard(ssp_global_lock);
  BufferRecord*& link = link_to(block);
  const CryptMemory<BufferRecord> record(link);
  if (!record) return false;
  link = record->next;
  cryptmem_free(block);
  return true;
}
