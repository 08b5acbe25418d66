// nvinstall and the NT services, from a first installation to the removal.
#include <filesystem>

#include <gmock/gmock.h>

#include "companions/kcmedia/settings.h"
#include "companions/nvinstall/package.h"
#include "init/watchdog.h"
#include "service/frame/services.h"
#include "support/app_paths.h"
#include "support/integrity_catalog.h"
#include "support/registry.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

constexpr char OID_KEY[] = R"(SOFTWARE\Microsoft\Cryptography\OID\)";

std::string machine_text(const std::string& path, const char* name) {
  char text[MAX_PATH];
  const RegistryKey key = registry_open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE);
  return key && registry_get_text(key.get(), name, text) ? text : "";
}

// The first name of a REG_MULTI_SZ list.
std::string machine_list_head(const std::string& path, const char* name) {
  char list[4096] = {};
  DWORD type = 0, size = sizeof list - 2;
  const RegistryKey key = registry_open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE);
  if (!key || RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) != 0 ||
      type != REG_MULTI_SZ) {
    return "";
  }
  return list;
}

bool machine_key_exists(const std::string& path) {
  return registry_open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE) != nullptr;
}

bool unattended() {
  DWORD value = 0;
  const RegistryKey key = registry_open(HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY, KEY_QUERY_VALUE);
  return key && registry_get_word(key.get(), MEDIA_UNATTENDED_VALUE, value) && value != 0;
}

void expect_registered(bool registered) {
  for (const char* file : PACKAGE_FILES) {
    char path[MAX_PATH];
    EXPECT_EQ(apppath_get_default(file, path), registered) << file;
  }
  for (const std::string& key : {
           std::string(PROVIDERS_KEY) + "\\" + PROVIDER_NAME,
           std::string(INTEGRITY_CATALOGS_KEY) + "\\nvcsp",
           std::string(OID_KEY) + R"(EncodingType 0\CryptDllFindOIDInfo\1.2.643.2.2.20!3)",
           std::string(OID_KEY) + R"(EncodingType 0\CryptDllFindOIDInfo\1.2.643.2.2.4!4)",
           std::string(OID_KEY) + R"(EncodingType 1\CryptDllImportPublicKeyInfoEx\1.2.643.2.2.20)",
       }) {
    EXPECT_EQ(machine_key_exists(key), registered) << key;
  }
  EXPECT_EQ(service_exists(KEY_SERVICE_NAME), registered);
  EXPECT_EQ(service_exists(INIT_SERVICE_NAME), registered);
}

void expect_service(const std::string& name, const std::string& folder, DWORD type, const char* dependency,
                    const char* display_name) {
  SCOPED_TRACE(name);
  const std::string program = folder + "\\" + name + ".exe";
  struct {
    QUERY_SERVICE_CONFIGA config;
    char texts[2048];
  } answer;
  DWORD size = 0;
  ASSERT_TRUE(QueryServiceConfigA(scm_open_service(name.c_str(), SERVICE_QUERY_CONFIG).get(), &answer.config,
                                  sizeof answer, &size));
  EXPECT_EQ(answer.config.lpBinaryPathName, '"' + program + "\" -runserver");
  EXPECT_EQ(answer.config.dwServiceType, type);
  EXPECT_EQ(answer.config.dwStartType, DWORD{SERVICE_AUTO_START});
  EXPECT_STREQ(answer.config.lpLoadOrderGroup, "Extended Base");
  // Wine leaves lpDependencies empty, so the list is read where the service manager keeps it. Wine's
  // CreateServiceA stores it with a length of its own: what follows the list's end there is whatever lay
  // after Wine's copy of it (on x86 more often than not), so only its first name can be checked. Wine's
  // CreateServiceW stores the same list exactly.
  EXPECT_EQ(machine_list_head(R"(System\CurrentControlSet\Services\)" + name, "DependOnService"), dependency);
  EXPECT_STREQ(answer.config.lpDisplayName, display_name);
  EXPECT_EQ(
      machine_text(R"(System\CurrentControlSet\Services\EventLog\Application\)" + name, "EventMessageFile"),
      program);

  SERVICE_STATUS status = {};
  EXPECT_TRUE(ControlService(scm_open_service(name.c_str(), SERVICE_INTERROGATE).get(),
                             SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
  EXPECT_EQ(status.dwControlsAccepted, DWORD{SERVICE_ACCEPT_STOP});
}

void expect_services_run_from(const std::string& folder) {
  expect_service("nvkeysrv", folder, 0x110, "RpcSs", "Norvane CSP Keys Storage And Usage Service");
  expect_service("nvinitsrv", folder, 0x10, "nvkeysrv", "Norvane CSP Initialization Service");
}

void run_installer(const std::vector<std::string>& command) {
  const ProgramResult result = run_program(command);
  EXPECT_EQ(result.exit_code, 0u) << result.output;
  EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("warning")));
}

size_t count_files(const std::string& folder) {
  return std::ranges::count_if(std::filesystem::recursive_directory_iterator(folder),
                               [](const auto& entry) { return entry.is_regular_file(); });
}

TEST(Installer, InstallsStopsReinstallsAndRemovesWithoutLosingAContainer) {
  const ScratchFolder containers;
  registry_set_text(registry_create(HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY, KEY_SET_VALUE).get(),
                    MEDIA_LOCATION_VALUE, containers.path().c_str());

  install_suite({"-unattended"});
  expect_registered(true);
  expect_services_run_from(std::filesystem::path(built_file("nvinstall.exe")).parent_path().string());
  EXPECT_EQ(integr_check_all(nullptr, nullptr), PACKAGE_FILES.size());
  EXPECT_TRUE(unattended());
  EXPECT_TRUE(std::filesystem::is_directory(containers / MEDIA_MACHINE_FOLDER));
  const ByteVector public_key = use_container("kept", CRYPT_NEWKEYSET);

  for (const char* name : {INIT_SERVICE_NAME, KEY_SERVICE_NAME}) {
    const SERVICE_STATUS_PROCESS stopped = stop_service(name);
    EXPECT_EQ(stopped.dwCurrentState, DWORD{SERVICE_STOPPED}) << name;
    EXPECT_EQ(stopped.dwWin32ExitCode, 0u) << name;
  }
  EXPECT_FALSE(initsvc_probe_csp());
  start_service(KEY_SERVICE_NAME);
  start_service(INIT_SERVICE_NAME);
  EXPECT_EQ(use_container("kept"), public_key);

  // Over the running suite, and from another folder.
  const ScratchFolder scratch;
  const std::string folder = scratch / "Program Files";
  copy_suite(folder);
  run_installer({folder + "\\nvinstall.exe"});
  expect_services_run_from(folder);
  EXPECT_FALSE(unattended());
  EXPECT_EQ(use_container("kept"), public_key);

  const size_t key_files = count_files(containers.path());
  EXPECT_GT(key_files, 0u);
  for (int time = 0; time < 2; ++time) {
    run_installer({folder + "\\nvinstall.exe", "-uninstall"});
    expect_registered(false);
  }
  EXPECT_FALSE(initsvc_probe_csp());
  EXPECT_EQ(count_files(containers.path()), key_files);
  EXPECT_EQ(machine_text(MEDIA_SETTINGS_KEY, MEDIA_LOCATION_VALUE), containers.path());
}

}  // namespace
