#include "kernel/object_dispatch.h"

#include "kernel/hash_object.h"
#include "kernel/key_pair.h"
#include "kernel/master_key.h"
#include "kernel/session_key.h"
#include "kernel/user_keys.h"

OwnedKey kernel_create_object(ProviderContext& context, ALG_ID algorithm, DWORD flags) {
  // A pair that is asked for by its key spec is never exportable.
  const DWORD key_spec_flags = flags & ~DWORD{CRYPT_EXPORTABLE};
  switch (algorithm) {
    case AT_KEYEXCHANGE: return user_key_generate(context, ALGID_GOST_EXCHANGE, key_spec_flags);
    case AT_SIGNATURE: return user_key_generate(context, ALGID_GOST_SIGNATURE, key_spec_flags);
    case ALGID_GOST_EXCHANGE:
    case ALGID_GOST_SIGNATURE: return user_key_generate(context, algorithm, flags);
    case ALGID_EPHEMERAL_EXCHANGE: return keypair_create_ephemeral(context, flags);
    case CALG_TLS1_MASTER:
      return masterkey_create(masked_create_random(*context.generator, PREMASTER_SECRET_SIZE),
                              SESSION_KEY_PERMISSIONS | CRYPT_EXPORT);
    default: break;
  }
  // Whichever cipher is named, the key is one of GOST 28147-89.
  if (GET_ALG_CLASS(algorithm) != ALG_CLASS_DATA_ENCRYPT) return fail(NTE_BAD_ALGID);
  return sesskey_create(context, masked_create_random(*context.generator, GOST_KEY_SIZE),
                        permissions_with_export(SESSION_KEY_PERMISSIONS, flags));
}

OwnedObject kernel_duplicate_object(ProviderContext& context, const ObjectHeader& object) {
  if (object.object_class == ObjectClass::HASH) {
    return hash_duplicate(context, static_cast<const HashObject&>(object));
  }
  const auto& key = static_cast<const KeyObject&>(object);
  if (std::holds_alternative<SessionKey>(key.part)) return sesskey_duplicate(context, key);
  if (std::holds_alternative<MasterKey>(key.part)) return masterkey_duplicate(context, key);
  return fail(NTE_BAD_ALGID);
}
