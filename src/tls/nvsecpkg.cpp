// The exports of the TLS package.
//
// Those named NVPatch... are called by a patched platform, with the arguments of its own function and then
// whatever leads to the unpatched one. They turn requests for the platform's TLS package into requests for
// this.
#include "support/app_paths.h"
#include "tls/auth_data.h"
#include "tls/crack_certificate.h"
#include "tls/dispatch.h"
#include "tls/package.h"
#include "tls/platform_provider.h"

namespace {

constexpr char LIBRARY_NAME[] = "nvsecpkg.dll";

using TableA = SspTable<char>;
using TableW = SspTable<wchar_t>;

HINSTANCE library_instance;

template <class Char>
const SspTable<Char>* dispatch_table() {
  return ssp_package_init() ? &ssp_dispatch_table<Char>() : nullptr;
}

template <class Char>
const SspTable<Char>* dispatch_table_over(const TableA* ansi, const TableW* wide) {
  const SspTable<Char>* table = dispatch_table<Char>();
  if (table) ssp_hand_in_tables(ansi, wide);
  return table;
}

template <class Char>
bool is_ours_to_serve(const Char* package) {
  return ssp_name_is(package, PLATFORM_PACKAGE_NAME<Char>) && !ssp_in_platform_call();
}

template <class Char, class... Rest>
SECURITY_STATUS acquire_for_provider(const SspTable<Char>* unpatched, const TableA* ansi, const TableW* wide,
                                     Char* principal, Char* package, Rest... rest) {
  if (!is_ours_to_serve(package)) return unpatched->acquire_credentials(principal, package, rest...);
  const SspTable<Char>* table = dispatch_table_over<Char>(ansi, wide);
  return table ? table->acquire_credentials(principal, OWN_PACKAGE_NAME<Char>, rest...)
               : SEC_E_INTERNAL_ERROR;
}

// Under the new name, the platform's security library hands the request to this package.
template <class Char, class... Rest>
SECURITY_STATUS acquire_for_library(AcquireCredentialsFn<Char> unpatched, Char* principal, Char* package,
                                    Rest... rest) {
  if (!is_ours_to_serve(package)) return unpatched(principal, package, rest...);
  if (!ssp_package_init() || !ssp_load_platform_tables()) return SEC_E_INTERNAL_ERROR;
  ssp_platform_table<Char>.acquire_credentials = unpatched;
  return unpatched(principal, OWN_PACKAGE_NAME<Char>, rest...);
}

template <class Entry, class... Arguments>
SECURITY_STATUS dispatch_or_pass(const TableA* unpatched, Entry TableA::*slot, Arguments... arguments) {
  const TableA* table = ssp_in_platform_call() ? unpatched : dispatch_table<char>();
  return table ? (table->*slot)(arguments...) : SEC_E_INTERNAL_ERROR;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    library_instance = instance;
    DisableThreadLibraryCalls(instance);
    ssp_package_init();
  } else if (reason == DLL_PROCESS_DETACH) {
    ssp_package_done();
  }
  return TRUE;
}

HRESULT WINAPI DllRegisterServer() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(library_instance, path, sizeof path);
  if (length != 0 && length < sizeof path) apppath_set_default(LIBRARY_NAME, path);
  return S_OK;
}

HRESULT WINAPI DllUnregisterServer() {
  apppath_delete_key(LIBRARY_NAME);
  return S_OK;
}

const TableA* WINAPI ssp_init_security_interface_a() { return dispatch_table<char>(); }
const TableW* WINAPI ssp_init_security_interface_w() { return dispatch_table<wchar_t>(); }

const TableA* WINAPI NVPatchInitSecurityInterfaceA(const TableA* ansi, const TableW* wide) {
  return dispatch_table_over<char>(ansi, wide);
}

const TableW* WINAPI NVPatchInitSecurityInterfaceW(const TableA* ansi, const TableW* wide) {
  return dispatch_table_over<wchar_t>(ansi, wide);
}

SECURITY_STATUS WINAPI NVPatchSchannelAcquireCredentialsHandleA(
    char* principal, char* package, ULONG use, void* logon_id, void* auth_data, SEC_GET_KEY_FN get_key,
    void* get_key_argument, CredHandle* handle, TimeStamp* expiry, const TableA* ansi, const TableW* wide) {
  return acquire_for_provider(ansi, ansi, wide, principal, package, use, logon_id, auth_data, get_key,
                              get_key_argument, handle, expiry);
}

SECURITY_STATUS WINAPI NVPatchSchannelAcquireCredentialsHandleW(
    wchar_t* principal, wchar_t* package, ULONG use, void* logon_id, void* auth_data, SEC_GET_KEY_FN get_key,
    void* get_key_argument, CredHandle* handle, TimeStamp* expiry, const TableA* ansi, const TableW* wide) {
  return acquire_for_provider(wide, ansi, wide, principal, package, use, logon_id, auth_data, get_key,
                              get_key_argument, handle, expiry);
}

SECURITY_STATUS WINAPI NVPatchSecur32AcquireCredentialsHandleA(char* principal, char* package, ULONG use,
                                                               void* logon_id, void* auth_data,
                                                               SEC_GET_KEY_FN get_key, void* get_key_argument,
                                                               CredHandle* handle, TimeStamp* expiry,
                                                               AcquireCredentialsFn<char> unpatched) {
  return acquire_for_library(unpatched, principal, package, use, logon_id, auth_data, get_key,
                             get_key_argument, handle, expiry);
}

SECURITY_STATUS WINAPI NVPatchSecur32AcquireCredentialsHandleW(wchar_t* principal, wchar_t* package,
                                                               ULONG use, void* logon_id, void* auth_data,
                                                               SEC_GET_KEY_FN get_key, void* get_key_argument,
                                                               CredHandle* handle, TimeStamp* expiry,
                                                               AcquireCredentialsFn<wchar_t> unpatched) {
  return acquire_for_library(unpatched, principal, package, use, logon_id, auth_data, get_key,
                             get_key_argument, handle, expiry);
}

SECURITY_STATUS WINAPI NVPatchSchannelSealMessage(CtxtHandle* context, ULONG quality, SecBufferDesc* message,
                                                  ULONG sequence_number, const TableA* unpatched,
                                                  void* /*unused*/) {
  return dispatch_or_pass(unpatched, &TableA::encrypt, context, quality, message, sequence_number);
}

SECURITY_STATUS WINAPI NVPatchSchannelUnsealMessage(CtxtHandle* context, SecBufferDesc* message,
                                                    ULONG sequence_number, ULONG* quality,
                                                    const TableA* unpatched, void* /*unused*/) {
  return dispatch_or_pass(unpatched, &TableA::decrypt, context, message, sequence_number, quality);
}

SECURITY_STATUS WINAPI NVPatchSchannelFreeCredentialsHandle(CredHandle* credential, const TableA* unpatched,
                                                            void* /*unused*/) {
  return dispatch_or_pass(unpatched, &TableA::free_credentials, credential);
}

BOOL WINAPI NVPatchSslCrackCertificate(BYTE* encoded, DWORD length, BOOL flags, X509Certificate** result,
                                       SSL_CRACK_CERTIFICATE_FN unpatched) {
  const CertContext certificate = encoded ? ssp_certificate_from_pair({encoded, length}) : nullptr;
  if (!certificate || !result) return FALSE;
  if (!tls_certificate_is_gost(*certificate)) return unpatched(encoded, length, flags, result);
  *result = ssp_crack_certificate(*certificate);
  return *result != nullptr;
}

}  // extern "C"
