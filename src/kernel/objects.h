// What callers hold handles to: the records of keys and hashes, and the list on which a context owns them.
#pragma once

#include <optional>
#include <variant>

#include "core/key_meshing.h"
#include "kernel/foreign_digest.h"
#include "paramset/registry.h"

struct ProviderContext;

enum class ObjectClass { PROVIDER_CONTEXT, KEY, HASH };

// Begins every record that the handle table knows.
struct ObjectHeader {
  ObjectClass object_class;
  uint32_t handle;         // 0 while it has none
  ProviderContext* owner;  // null for a context, and for an object that is on no list
  ObjectHeader* next;
  ObjectHeader* prev;
};

// Beside the platform's KP_PERMISSIONS bits.
constexpr DWORD PERMISSION_AS_GIVEN = 0x100;  // the export bit is not taken from CRYPT_EXPORTABLE
constexpr DWORD PERMISSION_IMPORTED = 0x200;
// Reported, not kept: a key pair whose private value is not yet fixed shows this in its word.
constexpr DWORD PERMISSION_PREGEN = 0x400;

// What the first piece of a message settled for the pieces that follow.
struct PendingWork {
  CipherMode mode;
  bool decrypting;
  bool key_meshing;
  uint32_t hash_handle;  // 0 for none
};

struct SessionKey {
  DWORD mode;
  DWORD key_meshing;
  DWORD padding;
  DWORD mode_bits;
  bool export_barred;  // the key is a private key that must not leave
  bool started;        // the mode's register has been loaded from the IV
  std::optional<PendingWork> pending;
  ParamSetRef cipher_set;
  OwnedCipherContext cipher;
};

using TlsRandom = std::array<uint8_t, TLS_RANDOM_SIZE>;

struct MasterKey {
  OwnedSecret secret;  // the premaster secret, or the longer master secret derived from it
  std::optional<TlsRandom> client_random;
  std::optional<TlsRandom> server_random;
};

struct KeyPair {
  BYTE blob_version;  // this and the next reappear in the pair's blobs
  bool made_exportable;
  bool values_pending;  // the private value is not yet fixed; the sets may still change
  ParamSetRef key_set;
  ParamSetRef hash_set;
  OwnedSecret public_value;   // neither value counts while they are pending
  OwnedSecret private_value;  // none in an imported public key
};

using KeyPart = std::variant<SessionKey, MasterKey, KeyPair>;

struct KeyObject : ObjectHeader {
  ALG_ID algorithm;
  DWORD permissions;
  KeyPart part;
};

struct GostHash {
  ParamSetRef set;
  OwnedHashContext context;
};

struct MacHash {
  SessionKey key;  // a copy of its own
};

struct PrfHash {
  OwnedSecret secret;
  OwnedBuffer label;  // none until it is set, and so the seed
  OwnedBuffer seed;
};

struct KeyBlockHash {
  OwnedSecret block;
};

using HashState = std::variant<ForeignDigest, GostHash, MacHash, PrfHash, KeyBlockHash>;

struct HashObject : ObjectHeader {
  ALG_ID algorithm;
  bool started;   // data has been hashed
  bool finished;  // the value has been taken or set
  DWORD value_size;
  HashValue value;
  HashState state;
};

// Frees a key or hash that is on no list.
void kernel_free_object(ObjectHeader* object);
using OwnedObject = Owned<ObjectHeader, kernel_free_object>;
using OwnedKey = Owned<KeyObject, kernel_free_object>;
using OwnedHash = Owned<HashObject, kernel_free_object>;

OwnedKey kernel_new_key(ALG_ID algorithm, DWORD permissions, KeyPart part);
OwnedHash kernel_new_hash(ALG_ID algorithm, size_t value_size, HashState state);

// The permissions, with the export bit as the flags of the creating call ask for it.
constexpr DWORD permissions_with_export(DWORD permissions, DWORD flags) {
  return flags & CRYPT_EXPORTABLE ? permissions | CRYPT_EXPORT : permissions & ~DWORD{CRYPT_EXPORT};
}

// Makes the object the context's, and returns the handle that it gets.
uint32_t kernel_link_object(ProviderContext& context, OwnedObject object);
// Ends an object of the context, and its handle.
void kernel_destroy_object(ProviderContext& context, ObjectHeader& object);
