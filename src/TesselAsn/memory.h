// Where the ASN.1 code and OpenSSL under it get their memory.
//
// Records, their members and everything else that a caller can own come from the installed hooks. What
// OpenSSL keeps for itself (its locks, its object table, each thread's error queue) lies in a small heap of
// this module. So the heap behind the hooks may be destroyed and made again, even after a fault has
// abandoned a call midway; only the records go with it.
//
// That holds for the ASN.1, object, name and stack functions of OpenSSL and for its low-level digests. Stay
// away from whatever starts its providers: the EVP functions and d2i_X509_PUBKEY.
//
// Nothing needs to be shut down. A thread's error queue goes when the thread ends, and a DLL gives all the
// rest back when it is unloaded.
#pragma once

#include <cstddef>

// The file and line are those of the request. No hook is given a null block.
struct Asn1MemoryHooks {
  void* (*allocate)(size_t size, const char* file, int line);  // zero-filled
  void* (*reallocate)(void* block, size_t size, const char* file, int line);
  void (*release)(void* block);  // wipes the block
};

// The first call also starts OpenSSL, without any configuration file. It may be repeated while no other
// thread is inside the ASN.1 code.
bool asn_install_hooks(const Asn1MemoryHooks& hooks);
