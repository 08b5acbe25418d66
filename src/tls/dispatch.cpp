#include "tls/dispatch.h"

#include "tls/auth_data.h"
#include "tls/dispatch_handshake.h"
#include "tls/handle_table.h"
#include "tls/own_engine.h"
#include "tls/platform_provider.h"

namespace {

using Table = SspTable<char>;

Route ssp_classify_auth_data(const void* auth_data) {
  const CertContext certificate = ssp_auth_data_certificate(auth_data);
  if (!certificate) return ROUTE_BOTH;
  return tls_certificate_is_gost(*certificate) ? ROUTE_OWN : ROUTE_PLATFORM;
}

// Once a patched platform has handed in its tables, the package passes for the platform's provider.
template <class Char>
const SspTable<Char>& describing_table() {
  return ssp_tables_handed_in() && ssp_platform_table_held<Char>() ? ssp_platform_table<Char>
                                                                   : ssp_own_table<Char>();
}

template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_enumerate_security_packages(ULONG* count, PackageInfo<Char>** info) {
  return ssp_call(describing_table<Char>().enumerate_packages, count, info);
}

template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_query_security_package_info(Char* name, PackageInfo<Char>** info) {
  return ssp_call(describing_table<Char>().query_package, name, info);
}

// With both engines the result is the own one's.
SECURITY_STATUS free_credentials(DispatchHandle& wrapper) {
  SECURITY_STATUS status = SEC_E_OK;
  if (wrapper.route != ROUTE_OWN) {
    status = ssp_call_marked(ssp_platform_table<char>.free_credentials, &wrapper.platform);
  }
  if (wrapper.route != ROUTE_PLATFORM) status = ssp_own_table<char>().free_credentials(&wrapper.own);
  return status;
}

// `acquire(entry, package, handle)` makes the caller's request of one engine.
template <class Char, class Acquire>
SECURITY_STATUS acquire_from_engines(DispatchHandle& wrapper, Char* package, Acquire acquire) {
  const SspTable<Char>& own = ssp_own_table<Char>();
  if (wrapper.route != ROUTE_PLATFORM) {
    const SECURITY_STATUS status = acquire(own.acquire_credentials, OWN_PACKAGE_NAME<Char>, &wrapper.own);
    if (status != SEC_E_OK || wrapper.route == ROUTE_OWN) return status;
  }
  // Under this package's name, the platform would send the request straight back here.
  if (ssp_name_is(package, OWN_PACKAGE_NAME<Char>)) package = PLATFORM_PACKAGE_NAME<Char>;
  const PlatformCall marker;
  const SECURITY_STATUS status =
      acquire(ssp_platform_table<Char>.acquire_credentials, package, &wrapper.platform);
  if (FAILED(status) && wrapper.route == ROUTE_BOTH) own.free_credentials(&wrapper.own);
  return status;
}

template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_acquire_credentials_handle(Char* principal, Char* package, ULONG use,
                                                               void* logon_id, void* auth_data,
                                                               SEC_GET_KEY_FN get_key, void* get_key_argument,
                                                               CredHandle* handle, TimeStamp* expiry) {
  if (!handle || !ssp_platform_table_held<Char>() || ssp_in_platform_call()) return SEC_E_INTERNAL_ERROR;
  CryptMemory<DispatchHandle> wrapper = ssp_handle_new(CREDENTIAL_HANDLE, ssp_classify_auth_data(auth_data));
  if (!wrapper) return SEC_E_INSUFFICIENT_MEMORY;

  const SECURITY_STATUS status = acquire_from_engines(
      *wrapper, package, [&](AcquireCredentialsFn<Char> entry, Char* name, CredHandle* result) {
        return ssp_call(entry, principal, name, use, logon_id, auth_data, get_key, get_key_argument, result,
                        expiry);
      });
  if (FAILED(status) || ssp_handle_insert(*handle, wrapper)) return status;
  free_credentials(*wrapper);
  return SEC_E_INSUFFICIENT_MEMORY;
}

// The wrapper leaves the table before its engines release their handles, so that a second release of the
// same handle, even one that runs at the same time, finds nothing.
template <HandleKind Kind, SECURITY_STATUS (*Release)(DispatchHandle&)>
SECURITY_STATUS WINAPI ssp_dispatch_release(SecHandle* handle) {
  const CryptMemory<DispatchHandle> wrapper = ssp_handle_take(handle, Kind);
  return wrapper ? Release(*wrapper) : SEC_E_INVALID_HANDLE;
}

template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_query_credentials_attributes(CredHandle* handle, ULONG attribute,
                                                                 void* result) {
  DispatchHandle* wrapper = ssp_handle_lookup(handle, CREDENTIAL_HANDLE);
  if (!wrapper) return SEC_E_INTERNAL_ERROR;
  if (wrapper->route == ROUTE_OWN ||
      (wrapper->route == ROUTE_BOTH && attribute == SECPKG_ATTR_CIPHER_STRENGTHS)) {
    return ssp_own_table<Char>().query_credentials(&wrapper->own, attribute, result);
  }
  return ssp_call(ssp_platform_table<Char>.query_credentials, &wrapper->platform, attribute, result);
}

// How a call on a context differs from the plain case, which fails while the route is undecided.
enum class Forward { PLAIN, MARKED, OK_IF_UNDECIDED, PLATFORM_IF_UNDECIDED };

// Passes a call on to the same slot of the engine that serves the context.
template <auto Slot, Forward How = Forward::PLAIN, class Char = char, class... Arguments>
SECURITY_STATUS WINAPI ssp_dispatch(CtxtHandle* handle, Arguments... arguments) {
  DispatchHandle* wrapper = ssp_handle_lookup(handle, CONTEXT_HANDLE);
  if (!wrapper) return SEC_E_INTERNAL_ERROR;
  if (wrapper->route == ROUTE_OWN) return (ssp_own_table<Char>().*Slot)(&wrapper->own, arguments...);
  if (wrapper->route == ROUTE_BOTH && How != Forward::PLATFORM_IF_UNDECIDED) {
    return How == Forward::OK_IF_UNDECIDED ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
  }
  const auto entry = ssp_platform_table<Char>.*Slot;
  return How == Forward::MARKED ? ssp_call_marked(entry, &wrapper->platform, arguments...)
                                : ssp_call(entry, &wrapper->platform, arguments...);
}

// The result is the platform's own handle, not one of the dispatcher's.
template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_import_security_context(Char* package, SecBuffer* packed, void* token,
                                                            CtxtHandle* handle) {
  return ssp_call(ssp_platform_table<Char>.import_context, package, packed, token, handle);
}

SECURITY_STATUS WINAPI ssp_dispatch_free_context_buffer(void* buffer) {
  if (ssp_own_table<char>().free_buffer(buffer) == SEC_E_OK) return SEC_E_OK;
  return ssp_call(ssp_platform_table<char>.free_buffer, buffer);
}

template <class Char>
constexpr SspTable<Char> DISPATCH_TABLE = {
    .version = SSP_TABLE_VERSION,
    .enumerate_packages = ssp_dispatch_enumerate_security_packages<Char>,
    .query_credentials = ssp_dispatch_query_credentials_attributes<Char>,
    .acquire_credentials = ssp_dispatch_acquire_credentials_handle<Char>,
    .free_credentials = ssp_dispatch_release<CREDENTIAL_HANDLE, free_credentials>,
    .initialize_context = ssp_dispatch_initialize_security_context<Char>,
    .accept_context = ssp_dispatch_accept_security_context,
    .complete_auth_token = ssp_dispatch<&Table::complete_auth_token, Forward::OK_IF_UNDECIDED>,
    .delete_context = ssp_dispatch_release<CONTEXT_HANDLE, ssp_delete_engine_contexts>,
    .apply_control_token = ssp_dispatch<&Table::apply_control_token>,
    .query_context = ssp_dispatch<&SspTable<Char>::query_context, Forward::PLAIN, Char>,
    .impersonate = ssp_dispatch<&Table::impersonate, Forward::PLATFORM_IF_UNDECIDED>,
    .revert = ssp_dispatch<&Table::revert, Forward::OK_IF_UNDECIDED>,
    .make_signature = ssp_dispatch<&Table::make_signature>,
    .verify_signature = ssp_dispatch<&Table::verify_signature>,
    .free_buffer = ssp_dispatch_free_context_buffer,
    .query_package = ssp_dispatch_query_security_package_info<Char>,
    .seal = ssp_dispatch<&Table::seal, Forward::MARKED>,
    .unseal = ssp_dispatch<&Table::unseal, Forward::MARKED>,
    .export_context = ssp_dispatch<&Table::export_context>,
    .import_context = ssp_dispatch_import_security_context<Char>,
    .query_context_token = ssp_dispatch<&Table::query_context_token>,
    .encrypt = ssp_dispatch<&Table::seal, Forward::MARKED>,
    .decrypt = ssp_dispatch<&Table::unseal, Forward::MARKED>,
};

}  // namespace

template <class Char>
const SspTable<Char>& ssp_dispatch_table() {
  return DISPATCH_TABLE<Char>;
}

template const SspTable<char>& ssp_dispatch_table();
template const SspTable<wchar_t>& ssp_dispatch_table();
