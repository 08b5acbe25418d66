// Version 1 of the platform's SSPI function table, for char and wchar_t alike.
#pragma once

#include "tls/ssp_types.h"

template <class Char>
using PackageInfo = std::conditional_t<std::is_same_v<Char, char>, SecPkgInfoA, SecPkgInfoW>;

template <class Char>
using AcquireCredentialsFn = SECURITY_STATUS(WINAPI*)(Char* principal, Char* package, ULONG use,
                                                      void* logon_id, void* auth_data, SEC_GET_KEY_FN get_key,
                                                      void* get_key_argument, CredHandle* credential,
                                                      TimeStamp* expiry);

template <class Char>
struct SspTable {
  ULONG version;
  SECURITY_STATUS(WINAPI* enumerate_packages)(ULONG*, PackageInfo<Char>**);
  QUERY_CREDENTIALS_ATTRIBUTES_FN_A query_credentials;
  AcquireCredentialsFn<Char> acquire_credentials;
  FREE_CREDENTIALS_HANDLE_FN free_credentials;
  void* reserved2;
  SECURITY_STATUS(WINAPI* initialize_context)
  (CredHandle*, CtxtHandle*, Char*, ULONG, ULONG, ULONG, SecBufferDesc*, ULONG, CtxtHandle*, SecBufferDesc*,
   ULONG*, TimeStamp*);
  ACCEPT_SECURITY_CONTEXT_FN accept_context;
  COMPLETE_AUTH_TOKEN_FN complete_auth_token;
  DELETE_SECURITY_CONTEXT_FN delete_context;
  APPLY_CONTROL_TOKEN_FN apply_control_token;
  QUERY_CONTEXT_ATTRIBUTES_FN_A query_context;
  IMPERSONATE_SECURITY_CONTEXT_FN impersonate;
  REVERT_SECURITY_CONTEXT_FN revert;
  MAKE_SIGNATURE_FN make_signature;
  VERIFY_SIGNATURE_FN verify_signature;
  FREE_CONTEXT_BUFFER_FN free_buffer;
  SECURITY_STATUS(WINAPI* query_package)(Char*, PackageInfo<Char>**);
  ENCRYPT_MESSAGE_FN seal;  // the older places of encrypt and decrypt
  DECRYPT_MESSAGE_FN unseal;
  EXPORT_SECURITY_CONTEXT_FN export_context;
  SECURITY_STATUS(WINAPI* import_context)(Char*, SecBuffer*, void*, CtxtHandle*);
  void* add_credentials;
  void* reserved8;
  QUERY_SECURITY_CONTEXT_TOKEN_FN query_context_token;
  ENCRYPT_MESSAGE_FN encrypt;
  DECRYPT_MESSAGE_FN decrypt;
};
static_assert(sizeof(SspTable<char>) == 27 * sizeof(void*));
static_assert(offsetof(SspTable<char>, seal) == offsetof(SecurityFunctionTableA, Reserved3));
static_assert(offsetof(SspTable<wchar_t>, decrypt) == offsetof(SecurityFunctionTableW, DecryptMessage));

constexpr ULONG SSP_TABLE_VERSION = 1;

// One of two spellings of a text. SSPI takes texts that it only reads without const.
template <class Char>
constexpr Char* ssp_text(const char* narrow, const wchar_t* wide) {
  if constexpr (std::is_same_v<Char, char>) {
    return const_cast<char*>(narrow);
  } else {
    return const_cast<wchar_t*>(wide);
  }
}

template <class Char>
constexpr Char* OWN_PACKAGE_NAME = ssp_text<Char>("Norvane SSP", L"Norvane SSP");
template <class Char>
constexpr Char* PLATFORM_PACKAGE_NAME = ssp_text<Char>(UNISP_NAME_A, UNISP_NAME_W);

template <class Char>
bool ssp_name_is(const Char* name, const Char* wanted) {
  return name && std::basic_string_view<Char>(name) == wanted;
}
