#include "tests/support/inprocess.h"

#include <stdexcept>

#include "companions/kcmedia/settings.h"
#include "support/outside_library.h"
#include "support/provider_operations.h"
#include "support/registry.h"
#include "tests/support/machine.h"

namespace {

constexpr char DLL_NAME[] = "inprocess_csp.dll";

template <class Function>
Function* dll_export(const char* name) {
  static const HMODULE module = LoadLibraryA(built_file(DLL_NAME).c_str());
  Function* entry = nullptr;
  if (!module || !extlib_bind(module, name, entry)) throw std::runtime_error(std::string("no ") + name);
  return entry;
}

}  // namespace

void register_companions() {
  for (const char* name : {"kcmedia.dll", "kcrandom.dll", "kcsupport.dll"}) register_app_path(name);
}

void register_inprocess_csp(const char* provider) {
  register_companions();
  const std::string path = std::string(PROVIDERS_KEY) + "\\" + provider;
  const RegistryKey key = registry_create(HKEY_LOCAL_MACHINE, path.c_str(), KEY_SET_VALUE);
  const RegistryKey media = registry_create(HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY, KEY_SET_VALUE);
  if (!key || !media || !registry_set_word(media.get(), MEDIA_UNATTENDED_VALUE, TRUE) ||
      !registry_set_text(key.get(), "Image Path", built_file(DLL_NAME).c_str()) ||
      !registry_set_word(key.get(), "Type", PROVIDER_TYPE)) {
    throw std::runtime_error(std::string("cannot register ") + provider);
  }
}

size_t inprocess_live_handles() { return dll_export<size_t()>("live_handles")(); }

size_t inprocess_calls(const char* operation) {
  return dll_export<size_t(const char*, bool)>("calls_made")(operation, false);
}

size_t inprocess_package_calls(const char* operation) {
  return dll_export<size_t(const char*, bool)>("calls_made")(operation, true);
}

long& inprocess_calls_until_failure() { return *dll_export<long>("calls_until_failure"); }

void inprocess_share_verifier() {
  HCRYPTPROV* shared = dll_export<HCRYPTPROV>("shared_verifier");
  if (!dll_export<decltype(CPAcquireContext)>("CPAcquireContext")(shared, nullptr, CRYPT_VERIFYCONTEXT,
                                                                  nullptr)) {
    throw std::runtime_error("cannot acquire a context");
  }
}
