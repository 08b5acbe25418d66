#include "core/secure_buffer.h"

#include "core/check_memory.h"

namespace {

// A record that has no data yet.
OwnedBuffer create_record(size_t length, HeapClass heap_class) {
  void* block = cspmem_alloc(sizeof(SecureBuffer), heap_class);
  if (!block) return nullptr;
  return OwnedBuffer(new (block) SecureBuffer{
      .length = static_cast<uint32_t>(length), .heap_class = heap_class, .references = 1});
}

OwnedBuffer create_copy(Bytes data, HeapClass heap_class) {
  OwnedBuffer buffer = secbuf_create(data.size(), heap_class);
  if (buffer) copy_bytes(buffer->bytes(), data);
  return buffer;
}

OwnedBuffer create_borrower(Bytes data, HeapClass heap_class) {
  OwnedBuffer buffer = create_record(data.size(), heap_class);
  if (buffer) buffer->data = const_cast<uint8_t*>(data.data());
  return buffer;
}

OwnedBuffer sealed(OwnedBuffer buffer) {
  if (buffer) secbuf_seal(*buffer);
  return buffer;
}

}  // namespace

void secbuf_release(SecureBuffer* buffer) {
  if (--buffer->references > 0) return;
  if (buffer->owns_data) cspmem_free(buffer->data, buffer->heap_class);
  cspmem_free(buffer, buffer->heap_class);
}

OwnedBuffer secbuf_create(size_t length, HeapClass heap_class) {
  OwnedBuffer buffer = create_record(length, heap_class);
  if (!buffer) return nullptr;
  buffer->data = static_cast<uint8_t*>(cspmem_alloc(length, heap_class));
  if (!buffer->data) return nullptr;
  buffer->owns_data = true;
  return buffer;
}

OwnedBuffer secbuf_copy(Bytes data, HeapClass heap_class) { return sealed(create_copy(data, heap_class)); }

OwnedBuffer secbuf_borrow(Bytes data, HeapClass heap_class) {
  return sealed(create_borrower(data, heap_class));
}

OwnedBuffer secbuf_clone(const SecureBuffer& source) {
  OwnedBuffer clone = (source.owns_data ? create_copy : create_borrower)(source.bytes(), source.heap_class);
  if (!clone) return nullptr;
  clone->checksummed = source.checksummed;
  clone->checksum = source.checksum;
  return clone;
}

void secbuf_seal(SecureBuffer& buffer) {
  checkmem_compute(buffer.bytes(), buffer.checksum);
  buffer.checksummed = true;
}

bool secbuf_verify(const SecureBuffer& buffer) {
  return buffer.checksummed && checkmem_verify(buffer.bytes(), buffer.checksum);
}

OwnedBuffer secbuf_encode(const SecureBuffer& source, SecureBufferEncoder encode) {
  const int size = encode(source.data, nullptr);
  if (size < 0) return nullptr;
  OwnedBuffer encoding = secbuf_create(size, source.heap_class);
  if (!encoding) return nullptr;
  uint8_t* cursor = encoding->data;
  if (encode(source.data, &cursor) < 0) return nullptr;
  return sealed(std::move(encoding));
}
