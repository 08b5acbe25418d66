#include "companions/nvinstall/registration.h"

#include "companions/kcmedia/settings.h"
#include "companions/nvinstall/failure.h"
#include "companions/nvinstall/package.h"
#include "support/app_paths.h"
#include "support/bytes.h"
#include "support/integrity_catalog.h"
#include "support/outside_library.h"
#include "support/provider.h"
#include "support/registry.h"
#include "tools/setup.h"

namespace {

struct OidRow {
  const char* oid;
  const char* name;
  DWORD group;
  ALG_ID algorithm;
  ALG_ID key_algorithm = 0;  // of a signature, whose own is that of its hash
};

constexpr OidRow OIDS[] = {
    {OID_GOST_PUBLIC_KEY, "GOST R 34.10-94", CRYPT_PUBKEY_ALG_OID_GROUP_ID, ALGID_GOST_SIGNATURE},
    {OID_GOST_SIGNED_HASH, "GOST R 34.11/34.10-94", CRYPT_SIGN_ALG_OID_GROUP_ID, ALGID_GOST_HASH,
     ALGID_GOST_SIGNATURE},
    {OID_GOST_CIPHER, "GOST 28147-89", CRYPT_ENCRYPT_ALG_OID_GROUP_ID, ALGID_GOST_CIPHER},
};

constexpr char IMPORT_FUNCTION[] = "CryptDllImportPublicKeyInfoEx";

template <class Function>
Function* setup_export(const char* name) {
  static const HMODULE library = LoadLibraryA(package_path(SETUP_FILE).c_str());
  require(library != nullptr, "cannot load ", SETUP_FILE);
  Function* function = nullptr;
  require(extlib_bind(library, name, function), "setup.dll lacks ", name);
  return function;
}

#define SETUP(name) setup_export<decltype(name)>(#name)

bool done_or_absent(BOOL removed) { return removed || last_error_is(ERROR_FILE_NOT_FOUND); }

RegistryKey create_machine_key(const std::string& path) {
  RegistryKey key = registry_create(HKEY_LOCAL_MACHINE, path.c_str(), KEY_SET_VALUE);
  require(key != nullptr, "cannot write HKEY_LOCAL_MACHINE\\", path.c_str());
  return key;
}

void delete_machine_key(const std::string& path) {
  require(registry_delete_key(HKEY_LOCAL_MACHINE, path.c_str()), "cannot delete HKEY_LOCAL_MACHINE\\",
          path.c_str());
}

std::string provider_key() { return std::string(PROVIDERS_KEY) + '\\' + PROVIDER_NAME; }
std::string catalog_key() { return std::string(INTEGRITY_CATALOGS_KEY) + '\\' + INTEGRITY_SUITE_CATALOG; }

}  // namespace

void register_app_paths() {
  for (const char* file : PACKAGE_FILES) {
    const std::string path = package_path(file);
    require(apppath_set_default(file, path.c_str()), "cannot register ", file);
  }
}

void unregister_app_paths() {
  for (const char* file : PACKAGE_FILES) require(apppath_delete_key(file), "cannot unregister ", file);
}

void register_provider() {
  const std::string library = package_path(PROVIDER_FILE);
  const RegistryKey key = create_machine_key(provider_key());
  require(registry_set_text(key.get(), "Image Path", library.c_str()) &&
              registry_set_word(key.get(), "Type", PROVIDER_TYPE),
          "cannot register the provider");
}

void unregister_provider() { delete_machine_key(provider_key()); }

void register_oids() {
  for (const OidRow& row : OIDS) {
    const Bytes extra = row.key_algorithm ? bytes_of(row.key_algorithm) : Bytes();
    require(SETUP(RegisterOIDInfo)(row.oid, row.name, row.group, row.algorithm,
                                   static_cast<DWORD>(extra.size()), extra.data()),
            "cannot register ", row.oid);
  }
  const std::string library = package_path(PROVIDER_FILE);
  require(SETUP(RegisterOIDFunction)(library.c_str(), IMPORT_FUNCTION, OID_GOST_PUBLIC_KEY, nullptr),
          "cannot register ", IMPORT_FUNCTION);
}

void unregister_oids() {
  require(done_or_absent(SETUP(UnregisterOIDFunction)(IMPORT_FUNCTION, OID_GOST_PUBLIC_KEY)),
          "cannot unregister ", IMPORT_FUNCTION);
  for (const OidRow& row : OIDS) {
    require(done_or_absent(SETUP(UnregisterOIDInfo)(row.oid, row.group)), "cannot unregister ", row.oid);
  }
}

void register_catalog() {
  unregister_catalog();  // an earlier installation may have had other files
  for (const char* file : PACKAGE_FILES) {
    const std::string path = package_path(file);
    const RegistryKey entry = create_machine_key(catalog_key() + '\\' + file);
    require(registry_set_text(entry.get(), INTEGRITY_PATH_VALUE, path.c_str()), "cannot list ", file);
  }
  const auto make_tags = setup_export<decltype(setup_get_file_version)>("GetFileVersion");
  require(make_tags(INTEGRITY_SUITE_CATALOG) == PACKAGE_FILES.size(), "cannot tag the files");
}

void unregister_catalog() {
  const std::string path = catalog_key();
  if (const RegistryKey catalog = registry_open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ENUMERATE_SUB_KEYS)) {
    std::array<char, MAX_PATH> entry;
    while (registry_subkey_name(catalog.get(), 0, entry)) delete_machine_key(path + '\\' + entry.data());
  }
  delete_machine_key(path);
}

void register_unattended() {
  const RegistryKey key = create_machine_key(MEDIA_SETTINGS_KEY);
  require(registry_set_word(key.get(), MEDIA_UNATTENDED_VALUE, TRUE), "cannot set ", MEDIA_UNATTENDED_VALUE);
}

void unregister_unattended() {
  const RegistryKey key = registry_open(HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY, KEY_SET_VALUE);
  require(done_or_absent(key && registry_delete_value(key.get(), MEDIA_UNATTENDED_VALUE)), "cannot clear ",
          MEDIA_UNATTENDED_VALUE);
}
