// The memory of the RPC stubs. It may hold keys and plaintext, so it starts as zeros and ends wiped.
#pragma once

#include <cstddef>

// From the C heap; null if there is no room.
void* rpc_block_allocate(size_t size);
void rpc_block_free(void* block);

// How many bytes there really are in a byte array that the server stubs hand to a manager routine.
//
// The request states the array's size twice, in front of its bytes and in a length argument, and the stubs
// do not compare the two. They leave the array in the request, where its size is the word before it, or copy
// it to a block from rpc_block_allocate, which keeps its size in the same place.
size_t rpc_block_size(const void* block);
