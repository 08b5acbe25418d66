// The carrier module and an open container, as the files of this folder share them.
#pragma once

#include <array>

#include "carrier/container.h"
#include "carrier/errors.h"
#include "core/masked_secret.h"
#include "support/rwlock.h"

struct CarrierModule {
  OwnedSecret integrity_key;
  KcList* readers;
  RwLock lock;  // of the list: containers are opened and closed on many threads
  ContainerState* newest;
};

// The bits of a slot's flags, which the header stores as the named bits of the same numbers.
constexpr DWORD SLOT_EXPORTABLE = CRYPT_EXPORTABLE;
constexpr DWORD SLOT_USER_PROTECTED = CRYPT_USER_PROTECTED;
constexpr DWORD SLOT_EXCHANGE = 4;  // otherwise the signature key

struct KeySlot {
  DWORD flags;
  OwnedSecret key;  // null in an empty slot
  HeapText key_set;
  GeneralBlock certificate;

  bool is_signature() const { return !(flags & SLOT_EXCHANGE); }
  bool is_protected() const { return key && (flags & SLOT_USER_PROTECTED); }
};

// The first slot fills first. Its key lies in the primary and masks files, and wraps the second slot's key,
// which is of the other kind and lies in the header.
struct ContainerKeys {
  KeySlot first;
  KeySlot second;
  HeapText hash_set;
  HeapText cipher_set;

  bool any_protected() const { return first.is_protected() || second.is_protected(); }
};

struct ContainerState {
  CarrierModule* module;
  DWORD acquire_flags;
  VTableProvStruc caller;
  RandomGenerator* generator;

  HeapText name;        // as asked for until the container has been read, then as stored
  SecretText password;  // null if there is none
  ContainerKeys keys;

  KcContext* reader;  // the state's own once the dialog has accepted the carrier
  HeapText unique_name;
  bool separate_files;
  bool has_unique_name;
  bool sets_unique_name;

  ContainerState* previous;
  ContainerState* next;
};

// Without keys, over the default parameter sets, and on the module's list.
OwnedContainerState car_state_create(CarrierModule& module);

// Empty slots and the default parameter sets: NTE_BAD_KEY_STATE if the registry has none.
bool car_keys_init(ContainerKeys& keys);

// Zeros, with room for a text of a length that an outside library has named.
HeapText car_text_buffer(size_t length);
