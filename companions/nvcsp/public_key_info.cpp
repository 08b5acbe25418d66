// The function through which the platform imports a certificate's GOST key, and so verifies signatures.
#include "support/last_error.h"
#include "tls/public_key_blob.h"

// The provider handle is the platform's here, not one of this library's.
extern "C" BOOL WINAPI CryptDllImportPublicKeyInfoEx(HCRYPTPROV provider, DWORD /*encoding*/,
                                                     const CERT_PUBLIC_KEY_INFO* info, ALG_ID /*algorithm*/,
                                                     DWORD /*flags*/, void* /*reserved*/, HCRYPTKEY* key) {
  PublicKeyBlobBuffer buffer;
  ByteWriter blob(buffer);
  return tls_pubkey_info_to_blob(*info, blob) &&
         CryptImportKey(provider, buffer.data(), static_cast<DWORD>(blob.size()), 0, 0, key);
}
