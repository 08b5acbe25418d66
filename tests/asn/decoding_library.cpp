// A DLL with a copy of OpenSSL of its own, as the TLS package has.
#include "TesselAsn/key_transport.h"
#include "TesselAsn/memory.h"

extern "C" {

bool start(const Asn1MemoryHooks* hooks) { return asn_install_hooks(*hooks); }

bool decode(const uint8_t* der, size_t size) { return asn_decode<GostKeyTransport>({der, size}) != nullptr; }

bool knows(const char* name) { return OBJ_sn2nid(name) != NID_undef; }
}
