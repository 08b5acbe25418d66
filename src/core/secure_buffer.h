// A counted block in one of the private heaps, with its checksum.
#pragma once

#include "core/heaps.h"

struct SecureBuffer {
  uint32_t length;
  uint8_t* data;
  HeapClass heap_class : 2;  // of the record and of the data
  bool owns_data : 1;
  bool checksummed : 1;
  uint32_t references : 28;
  uint32_t checksum;

  Bytes bytes() const { return {data, length}; }
  MutableBytes bytes() { return {data, length}; }
};

void secbuf_release(SecureBuffer* buffer);
using OwnedBuffer = Owned<SecureBuffer, secbuf_release>;

// A buffer of zeros. Whoever fills it calls secbuf_seal afterwards.
OwnedBuffer secbuf_create(size_t length, HeapClass heap_class);
// Checksummed buffers: over a copy of the data, and over constant data that outlives the buffer.
OwnedBuffer secbuf_copy(Bytes data, HeapClass heap_class);
OwnedBuffer secbuf_borrow(Bytes data, HeapClass heap_class);

// Owned data is copied and borrowed data shared. The checksum is copied too, so damage stays visible.
OwnedBuffer secbuf_clone(const SecureBuffer& source);

// Computes the checksum of the data as it is now.
void secbuf_seal(SecureBuffer& buffer);
// Whether the buffer is sealed and its checksum holds.
bool secbuf_verify(const SecureBuffer& buffer);

// Returns the size of the object's encoding, negative on failure. Given a cursor it writes there too.
using SecureBufferEncoder = int (*)(const void* object, uint8_t** cursor);

// A checksummed buffer of the source's class with the encoding of the object that is the source's data.
OwnedBuffer secbuf_encode(const SecureBuffer& source, SecureBufferEncoder encode);
