#include "support/integrity_catalog.h"

#include <array>

#include "support/compare.h"
#include "support/integrity_file.h"
#include "support/registry.h"
#include "support/text.h"

namespace {

using Name = std::array<char, MAX_PATH>;

struct IntegrityCatalogEntry {
  Name path;
  IntegrityTag tag;
};

struct Reporter {
  IntegrityReportFn report;
  void* user_data;

  // Returns whether the check goes on.
  bool operator()(IntegrityStatus status, const char* catalog, const char* entry) const {
    const bool verified = status == INTEGRITY_VERIFIED;
    if (report) report(status, catalog, entry, verified ? ERROR_SUCCESS : GetLastError(), user_data);
    return verified;
  }
};

enum class Walk { FINISHED, STOPPED, UNLISTABLE };

// Calls `bool visit(HKEY key, const char* name)` for each subkey of the key at `path`. A list that breaks
// off is not taken for a finished one.
template <class Visit>
Walk walk_subkeys(HKEY parent, const char* path, Visit visit) {
  const RegistryKey key = registry_open(parent, path, KEY_ENUMERATE_SUB_KEYS);
  if (!key) return Walk::UNLISTABLE;
  Name name;
  for (DWORD index = 0; registry_subkey_name(key.get(), index, name); ++index) {
    if (!visit(key.get(), name.data())) return Walk::STOPPED;
  }
  if (!last_error_is(ERROR_NO_MORE_ITEMS)) return Walk::UNLISTABLE;
  SetLastError(ERROR_SUCCESS);
  return Walk::FINISHED;
}

bool check_entry(HKEY catalog_key, const char* catalog, const char* name, const Reporter& report) {
  IntegrityCatalogEntry entry;
  const RegistryKey key = registry_open(catalog_key, name, KEY_QUERY_VALUE);
  if (!key || !registry_get_text(key.get(), INTEGRITY_PATH_VALUE, entry.path)) {
    return report(INTEGRITY_ERROR, catalog, name);
  }

  const char* path = entry.path.data();
  IntegrityDigest actual;
  IntegrityDigest expected;
  if (!registry_get_text(key.get(), INTEGRITY_TAG_VALUE, entry.tag) || !integr_hash_file(path, actual) ||
      !integr_text_to_digest(entry.tag.data(), expected)) {
    return report(INTEGRITY_ERROR, catalog, path);
  }
  return report(cmpmem_equal(actual, expected) ? INTEGRITY_VERIFIED : INTEGRITY_DIFFERS, catalog, path);
}

bool retag_entry(HKEY catalog_key, const char* name) {
  IntegrityCatalogEntry entry;
  const RegistryKey key = registry_open(catalog_key, name, KEY_SET_VALUE | KEY_QUERY_VALUE);
  return key && registry_get_text(key.get(), INTEGRITY_PATH_VALUE, entry.path) &&
         integr_file_tag(entry.path.data(), entry.tag) &&
         registry_set_text(key.get(), INTEGRITY_TAG_VALUE, entry.tag.data());
}

}  // namespace

DWORD integr_check_all(IntegrityReportFn report, void* user_data) {
  const Reporter reporter{report, user_data};
  DWORD entries = 0;

  const auto check_catalog = [&](HKEY catalogs_key, const char* catalog) {
    const Walk walk = walk_subkeys(catalogs_key, catalog, [&](HKEY catalog_key, const char* name) {
      if (!check_entry(catalog_key, catalog, name, reporter)) return false;
      ++entries;
      return true;
    });
    if (walk == Walk::UNLISTABLE) reporter(INTEGRITY_ERROR, catalog, nullptr);
    return walk == Walk::FINISHED;
  };

  const Walk walk = walk_subkeys(HKEY_LOCAL_MACHINE, INTEGRITY_CATALOGS_KEY, check_catalog);
  if (walk == Walk::UNLISTABLE) reporter(INTEGRITY_ERROR, nullptr, nullptr);
  return walk == Walk::FINISHED ? entries : 0;
}

DWORD GetFileVersion(const char* catalog) {
  Name path;
  if (!catalog || !text_format(path, "%s\\%s", INTEGRITY_CATALOGS_KEY, catalog)) return 0;
  DWORD entries = 0;
  const Walk walk = walk_subkeys(HKEY_LOCAL_MACHINE, path.data(), [&](HKEY catalog_key, const char* name) {
    if (!retag_entry(catalog_key, name)) return false;
    ++entries;
    return true;
  });
  return walk == Walk::FINISHED ? entries : 0;
}
