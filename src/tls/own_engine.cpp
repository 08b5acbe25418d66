#include "tls/own_engine.h"

#include "tls/caller_buffers.h"
#include "tls/context_attributes.h"
#include "tls/handshake_calls.h"
#include "tls/message_calls.h"

namespace {

constexpr ULONG PACKAGE_CAPABILITIES = SECPKG_FLAG_INTEGRITY | SECPKG_FLAG_PRIVACY | SECPKG_FLAG_CONNECTION |
                                       SECPKG_FLAG_MULTI_REQUIRED | SECPKG_FLAG_EXTENDED_ERROR |
                                       SECPKG_FLAG_IMPERSONATION | SECPKG_FLAG_ACCEPT_WIN32_NAME |
                                       SECPKG_FLAG_STREAM | SECPKG_FLAG_MUTUAL_AUTH;

template <class Char>
SECURITY_STATUS WINAPI ssp_query_security_package_info(Char* /*name*/, PackageInfo<Char>** info) {
  if (!info) return SEC_E_INTERNAL_ERROR;
  *info = ssp_hand_out(cryptmem_array<PackageInfo<Char>>(1));
  if (!*info) return SEC_E_INSUFFICIENT_MEMORY;
  **info = {.fCapabilities = PACKAGE_CAPABILITIES,
            .wVersion = 1,
            .wRPCID = 0,
            .cbMaxToken = MAX_MESSAGE_SIZE,
            .Name = OWN_PACKAGE_NAME<Char>,
            .Comment = ssp_text<Char>("Norvane Security Package", L"Norvane Security Package")};
  return SEC_E_OK;
}

template <class Char>
SECURITY_STATUS WINAPI ssp_enumerate_security_packages(ULONG* count, PackageInfo<Char>** info) {
  if (!count) return SEC_E_INTERNAL_ERROR;
  const SECURITY_STATUS status = ssp_query_security_package_info<Char>(nullptr, info);
  *count = status == SEC_E_OK ? 1 : 0;
  return status;
}

template <class Char>
SECURITY_STATUS WINAPI ssp_acquire_credentials_handle(Char* /*principal*/, Char* /*package*/, ULONG use,
                                                      void* /*logon_id*/, void* auth_data,
                                                      SEC_GET_KEY_FN /*get_key*/, void* /*get_key_argument*/,
                                                      CredHandle* handle, TimeStamp* expiry) {
  CredentialRef credential = tls_credential_acquire(auth_data, use);
  if (!credential) return SEC_E_INTERNAL_ERROR;
  tls_session_cache_open(*credential);
  *handle = ssp_own_handle(credential.release());
  if (expiry) *expiry = {};
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI ssp_free_credentials_handle(CredHandle* handle) {
  const CredentialRef credential(ssp_cred_from_handle(handle));
  tls_session_cache_close(*credential);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI ssp_query_credentials_attributes(CredHandle* /*handle*/, ULONG attribute,
                                                        void* result) {
  if (attribute != SECPKG_ATTR_CIPHER_STRENGTHS || !result) return SEC_E_INTERNAL_ERROR;
  *static_cast<SecPkgCred_CipherStrengths*>(result) = {CIPHER_STRENGTH, CIPHER_STRENGTH};
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI ssp_delete_security_context(CtxtHandle* handle) {
  const OwnedContext context(ssp_ctx_from_handle(handle));
  *handle = NO_HANDLE;
  return context ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

// The close_notify comes from the next handshake call.
SECURITY_STATUS WINAPI ssp_apply_control_token(CtxtHandle* handle, SecBufferDesc* input) {
  const std::span<SecBuffer> buffers = ssp_buffers(input);
  uint32_t type = 0;
  if (buffers.empty() || !ByteReader(ssp_buffer_bytes(buffers.front())).u32_le(type) ||
      type != SCHANNEL_SHUTDOWN) {
    return SEC_E_INVALID_TOKEN;
  }
  ssp_ctx_from_handle(handle)->shutdown = true;
  return SEC_E_OK;
}

template <class Char>
SECURITY_STATUS WINAPI ssp_query_context_attributes(CtxtHandle* handle, ULONG attribute, void* result) {
  if (!result) return SEC_E_INTERNAL_ERROR;
  const TlsContext& context = *ssp_ctx_from_handle(handle);
  if (attribute == SECPKG_ATTR_NAMES) return tls_query_peer_name(context, *static_cast<Char**>(result));
  return tls_query_attribute(context, attribute, result);
}

SECURITY_STATUS WINAPI ssp_encrypt_message(CtxtHandle* handle, ULONG /*quality*/, SecBufferDesc* message,
                                           ULONG /*sequence_number*/) {
  return tls_encrypt_message(*ssp_ctx_from_handle(handle), ssp_buffers(message));
}

SECURITY_STATUS WINAPI ssp_decrypt_message(CtxtHandle* handle, SecBufferDesc* message,
                                           ULONG /*sequence_number*/, ULONG* /*quality*/) {
  return tls_decrypt_message(*ssp_ctx_from_handle(handle), ssp_buffers(message));
}

SECURITY_STATUS WINAPI ssp_free_context_buffer(void* buffer) {
  return !buffer || ssp_take_back(buffer) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

// Takes the arguments of whichever slot it is put in.
template <SECURITY_STATUS Result = SEC_E_INTERNAL_ERROR, class... Arguments>
SECURITY_STATUS WINAPI ssp_unsupported(Arguments... /*arguments*/) {
  return Result;
}

template <class Char>
constexpr SspTable<Char> OWN_TABLE = {
    .version = SSP_TABLE_VERSION,
    .enumerate_packages = ssp_enumerate_security_packages<Char>,
    .query_credentials = ssp_query_credentials_attributes,
    .acquire_credentials = ssp_acquire_credentials_handle<Char>,
    .free_credentials = ssp_free_credentials_handle,
    .initialize_context = ssp_initialize_security_context<Char>,
    .accept_context = ssp_accept_security_context,
    .complete_auth_token = ssp_unsupported,
    .delete_context = ssp_delete_security_context,
    .apply_control_token = ssp_apply_control_token,
    .query_context = ssp_query_context_attributes<Char>,
    .impersonate = ssp_unsupported,
    .revert = ssp_unsupported,
    .make_signature = ssp_unsupported,
    .verify_signature = ssp_unsupported,
    .free_buffer = ssp_free_context_buffer,
    .query_package = ssp_query_security_package_info<Char>,
    .seal = ssp_encrypt_message,
    .unseal = ssp_decrypt_message,
    .export_context = ssp_unsupported,
    .import_context = ssp_unsupported,
    .query_context_token = ssp_unsupported<SEC_E_NO_IMPERSONATION>,
    .encrypt = ssp_encrypt_message,
    .decrypt = ssp_decrypt_message,
};

}  // namespace

template <class Char>
const SspTable<Char>& ssp_own_table() {
  return OWN_TABLE<Char>;
}

template const SspTable<char>& ssp_own_table();
template const SspTable<wchar_t>& ssp_own_table();
