// A container as it lies on its carrier. It is read afresh under the reader's lock before every write, so
// that contexts which hold the same container do not undo each other's work.
#pragma once

#include "carrier/key_files.h"
#include "carrier/state.h"
#include "paramset/registry.h"

// The records of one copy of the first key, without the key and the mask. They are written back, and with
// them whatever they hold that this system does not know.
struct CopyRecords {
  Asn<PrimaryKeyFile> primary;
  Asn<MasksKeyFile> masks;
};

struct StoredContainer {
  HeapText name;
  ContainerKeys keys;
  Asn<HeaderKeyFile> header;
  CopyRecords records;

  // What the header says.
  bool holds_key;
  bool second_copy_announced;

  // Whether each copy gives keys.first, and where it begins in a streamed container.
  bool first_copy_valid;
  bool second_copy_valid;
  DWORD first_copy_offset;
  DWORD second_copy_offset;
};

// What the cryptography of one container works with.
struct ContainerCrypto {
  RandomGenerator* generator;
  ParamSetRef cipher_set;
  ParamSetRef hash_set;
  Bytes password;
};

// NTE_BAD_KEY_STATE if the registry has no such sets.
bool car_crypto_prepare(const ContainerState& state, const ContainerKeys& keys, ContainerCrypto& crypto);

// Reading.

enum HeaderDepth {
  HEADER_READABLE,  // it decodes
  HEADER_NAMED,     // and belongs to the container that the state asks for
  HEADER_WHOLE,     // and its MAC and the password are right
};

// Whether the carrier holds such a header.
bool car_container_probe(const ContainerState& state, const Carrier& carrier, HeaderDepth depth);

// With the state's name and password. Either copy of the first key will do.
bool car_keys_read(const ContainerState& state, const Carrier& carrier, StoredContainer& stored);
// The same for an opening: it also reseeds the generator from the copy, and refuses a user-protected key to
// a silent caller.
bool car_keys_load(const ContainerState& state, const Carrier& carrier, StoredContainer& stored);

// Writing. On a carrier that replaces a file whole or not at all, and has room for both copies, a store may
// be cut short anywhere: the container then opens as it was before or as it is after.

// What has changed. Whatever the mode, a copy that is damaged or missing is made good.
enum StoreMode : unsigned {
  STORE_REPAIRS = 0,
  STORE_HEADER = 1,           // anything but the first key
  STORE_MAY_DROP_SECOND = 2,  // the second copy may go if it no longer fits
  STORE_FIRST_COPY = 4,       // nothing, but the first key gets a new mask
  STORE_SECOND_COPY = 8,
  STORE_NEW_FIRST_KEY = STORE_HEADER | STORE_MAY_DROP_SECOND | STORE_FIRST_COPY | STORE_SECOND_COPY,
};

// Before the first key is replaced, the old one needs a store with STORE_REPAIRS.
bool car_keys_store(const ContainerState& state, const Carrier& carrier, StoredContainer& stored,
                    StoreMode mode);
