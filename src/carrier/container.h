// Key containers as the kernel sees them. A container holds at most one signature key and one exchange key,
// with their parameter sets and certificates, and lies on a carrier that the carrier library reaches.
//
// A state belongs to one provider context and is used under that context's lock. It shows the container as
// it was when opened, with the context's own changes; what other contexts store meanwhile is not lost.
#pragma once

#include "support/owned.h"
#include "support/provider_operations.h"
#include "support/size_query.h"

struct CarrierModule;
struct ContainerState;
struct MaskedSecret;
struct RandomGenerator;

// One for the process, made and ended under the global lock. The parameter-set registry must outlive it.
// Without the carrier library, the support library or the integrity key, creation fails with
// NTE_BAD_PROVIDER.
CarrierModule* car_module_create();
// Also destroys the states that are still open: their owners must not.
void car_module_destroy(CarrierModule* module, bool free_libraries);

void car_state_destroy(ContainerState* state);
using OwnedContainerState = Owned<ContainerState, car_state_destroy>;

// Creates (CRYPT_NEWKEYSET), deletes (CRYPT_DELETEKEYSET) or opens a container; without a name, the carrier
// library's default one. May wait for the user, who cancels with ERROR_CANCELLED. A container that is not
// there is NTE_BAD_KEYSET, and one that is in the way of a new one NTE_EXISTS.
//
// The generator must outlive the state, and is reseeded from an opened container. Only a deletion does
// without one; its state is good for nothing but being destroyed.
OwnedContainerState car_container_open(CarrierModule& module, const char* name, DWORD flags,
                                       RandomGenerator* generator, const VTableProvStruc* caller);

// Everything below fails with NTE_BAD_KEY_STATE when there is no state, and with NTE_NO_KEY when the key
// that it concerns is absent.

// The container's name and the carrier's unique name; each stands in for the other where that is missing.
// A buffer that is too short receives the name cut to fit, and terminated.
bool car_state_get_name(const ContainerState* state, SizeQuery name);
bool car_state_get_unique_name(const ContainerState* state, SizeQuery name);

// Dotted OIDs, with their terminator.
bool car_state_get_signature_param_oid(const ContainerState* state, SizeQuery oid);
bool car_state_get_exchange_param_oid(const ContainerState* state, SizeQuery oid);
bool car_state_get_hash_param_oid(const ContainerState* state, SizeQuery oid);
bool car_state_get_cipher_param_oid(const ContainerState* state, SizeQuery oid);

// These overwrite `key`, which has two shares of GOST_KEY_SIZE bytes, with a freshly masked copy. Its
// checksums hold afterwards.
bool car_state_get_signature_key(const ContainerState* state, MaskedSecret& key);
bool car_state_get_exchange_key(const ContainerState* state, MaskedSecret& key);

bool car_state_get_key_exportable(const ContainerState* state, bool signature, bool& exportable);

// The dotted OIDs of the parameter sets that a key was made over.
struct ContainerKeySets {
  const char* key;
  const char* hash;
  const char* cipher;
};

// These store a copy of the key and save the container. Of `key_flags`, CRYPT_EXPORTABLE and
// CRYPT_USER_PROTECTED count. A key of the same kind is replaced, and its certificate goes.
//
// A container has one hash set and one cipher set, so a key whose sets differ from those of the container's
// other key is refused with NTE_BAD_KEY_STATE, and nothing changes. When the carrier fails, the state stays
// as it was, and the carrier holds the old key or the new one.
bool car_state_set_signature_key(ContainerState* state, const MaskedSecret& key, DWORD key_flags,
                                 const ContainerKeySets& sets);
bool car_state_set_exchange_key(ContainerState* state, const MaskedSecret& key, DWORD key_flags,
                                const ContainerKeySets& sets);

// A key without a certificate is NTE_BAD_KEY_STATE.
bool car_state_get_certificate(const ContainerState* state, SizeQuery certificate, bool signature);
// Saves the container; an empty certificate removes the old one. NTE_BAD_KEY_STATE if the carrier no longer
// holds the key that the state does.
bool car_state_set_certificate(ContainerState* state, Bytes certificate, bool signature);
