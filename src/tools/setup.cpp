#include "tools/setup.h"

#define CRYPT_OID_INFO_HAS_EXTRA_FIELDS
#include <wincrypt.h>

#include <array>
#include <cstddef>

#include "support/integrity_catalog.h"
#include "support/last_error.h"
#include "support/text.h"

namespace {

using WideName = std::array<wchar_t, MAX_PATH>;

constexpr DWORD SHORT_OID_INFO_SIZE = offsetof(CRYPT_OID_INFO, pwszCNGAlgid);
static_assert(sizeof(void*) != 4 || SHORT_OID_INFO_SIZE == 28);

// Old platforms know only the short record, and some newer ones only the long.
template <class Call>
BOOL in_either_size(CRYPT_OID_INFO& info, Call call) {
  info.cbSize = SHORT_OID_INFO_SIZE;
  if (call(&info)) return TRUE;
  if (!last_error_is(E_INVALIDARG)) return FALSE;
  info.cbSize = sizeof info;
  return call(&info);
}

}  // namespace

DWORD WINAPI setup_get_file_version(const char* catalog) { return GetFileVersion(catalog); }

BOOL WINAPI RegisterOIDInfo(const char* oid, const char* display_name, DWORD group, DWORD value,
                            DWORD extra_length, const BYTE* extra) {
  WideName name;
  if (!text_to_wide(name, display_name)) return FALSE;
  CRYPT_OID_INFO info{.pszOID = oid, .pwszName = name.data(), .dwGroupId = group};
  info.dwValue = value;
  info.ExtraInfo = {extra_length, const_cast<BYTE*>(extra)};
  return in_either_size(info, [](const CRYPT_OID_INFO* sized) { return CryptRegisterOIDInfo(sized, 0); });
}

BOOL WINAPI UnregisterOIDInfo(const char* oid, DWORD group) {
  CRYPT_OID_INFO info{.pszOID = oid, .dwGroupId = group};
  return in_either_size(info, CryptUnregisterOIDInfo);
}

BOOL WINAPI RegisterOIDFunction(const char* library, const char* function, const char* oid,
                                const char* override_function) {
  WideName name;
  return text_to_wide(name, library) &&
         CryptRegisterOIDFunction(X509_ASN_ENCODING, function, oid, name.data(), override_function);
}

BOOL WINAPI UnregisterOIDFunction(const char* function, const char* oid) {
  return CryptUnregisterOIDFunction(X509_ASN_ENCODING, function, oid);
}
