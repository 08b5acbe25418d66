// The 25 operations of the platform's provider interface. The kernel performs them, the provider library
// forwards them to the key service, and the TLS package binds them by name.
#pragma once

#include "support/provider.h"

// What the platform tells a provider at acquisition.
struct VTableProvStruc {
  DWORD Version;
  FARPROC FuncVerifyImage;
  void(WINAPI* FuncReturnhWnd)(HWND* window);
  DWORD dwProvType;
  BYTE* pbContextInfo;
  DWORD cbContextInfo;
  char* pszProvName;
};
static_assert(sizeof(VTableProvStruc) == 7 * sizeof(void*));

extern "C" {
BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* caller);
BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL WINAPI CPGetProvParam(HCRYPTPROV provider, DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
BOOL WINAPI CPSetProvParam(HCRYPTPROV provider, DWORD parameter, const BYTE* data, DWORD flags);
BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key);
BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash);
BOOL WINAPI CPEncrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length, DWORD buffer_length);
BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length);
BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key);
BOOL WINAPI CPDuplicateKey(HCRYPTPROV provider, HCRYPTKEY key, DWORD* reserved, DWORD flags, HCRYPTKEY* copy);
BOOL WINAPI CPDuplicateHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD* reserved, DWORD flags,
                            HCRYPTHASH* copy);
BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrapping_key, DWORD blob_type,
                        DWORD flags, BYTE* data, DWORD* length);
BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* data);
BOOL WINAPI CPGetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length,
                           DWORD flags);
BOOL WINAPI CPGetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length,
                          DWORD flags);
BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key);
BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
BOOL WINAPI CPHashSessionKey(HCRYPTPROV provider, HCRYPTHASH hash, HCRYPTKEY key, DWORD flags);
BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY unwrapping_key,
                        DWORD flags, HCRYPTKEY* key);
BOOL WINAPI CPSetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, const BYTE* data,
                           DWORD flags);
BOOL WINAPI CPSetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, const BYTE* data, DWORD flags);
BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD key_spec, const wchar_t* description,
                       DWORD flags, BYTE* signature, DWORD* length);
BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature, DWORD length,
                              HCRYPTKEY public_key, const wchar_t* description, DWORD flags);
}

// The operations in their fixed order, which is also that of the RPC procedures.
// clang-format off
#define CSP_OPERATIONS(X)                                                                     \
  X(CPAcquireContext) X(CPReleaseContext) X(CPGetProvParam) X(CPSetProvParam) X(CPGenKey)     \
  X(CPDestroyKey) X(CPCreateHash) X(CPDestroyHash) X(CPEncrypt) X(CPDecrypt)                  \
  X(CPDeriveKey) X(CPDuplicateKey) X(CPDuplicateHash) X(CPExportKey) X(CPGenRandom)           \
  X(CPGetHashParam) X(CPGetKeyParam) X(CPGetUserKey) X(CPHashData) X(CPHashSessionKey)        \
  X(CPImportKey) X(CPSetHashParam) X(CPSetKeyParam) X(CPSignHash) X(CPVerifySignature)
// clang-format on

struct CspOperationTable {
#define CSP_ENTRY(name) decltype(::name)* name;
  CSP_OPERATIONS(CSP_ENTRY)
#undef CSP_ENTRY
};
