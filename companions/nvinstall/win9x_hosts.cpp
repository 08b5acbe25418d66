// Installing and removing nvloader and nvkeysrv9x. Only the loader starts with the system; it starts the
// key service.
#include "companions/nvinstall/failure.h"
#include "companions/nvinstall/host_program.h"
#include "companions/nvinstall/hosts.h"
#include "companions/nvinstall/package.h"
#include "service/frame/command_line.h"
#include "service/win9x/processes.h"
#include "support/registry.h"

namespace {

// A process that is still starting has no stop event yet.
void remove_host(const Win9xNames& host, const char* file) {
  PathText command_line;
  if (!svc9x_is_running(host) && !svc9x_runservices_get(host.program, command_line)) return;
  wait_until([&] { return !svc9x_is_running(host) || svc9x_is_serving(host); });
  host_run(file, OPTION_UNINSTALL);
  if (!wait_until([&] { return !svc9x_is_running(host); })) {
    give_up(std::string(host.program) + " does not stop");
  }
}

}  // namespace

void install_win9x_hosts() {
  require(registry_create(HKEY_LOCAL_MACHINE, RUN_SERVICES_KEY, KEY_SET_VALUE) != nullptr,
          "cannot write HKEY_LOCAL_MACHINE\\", RUN_SERVICES_KEY);

  // Left to the loader, this start would cost another ten seconds.
  const HostProgram key_service = host_start(KEY_SERVICE_9X_FILE, OPTION_RUN);
  wait_until([&] { return svc9x_is_serving(KEY_SERVICE_9X_NAMES) || host_has_ended(key_service); });
  if (!svc9x_is_serving(KEY_SERVICE_9X_NAMES)) give_up(key_service.title + " does not serve on this system");

  const HostProgram registration = host_run(LOADER_FILE, OPTION_INSTALL);
  const bool serving = wait_until([&] {
    host_check_for_box(registration);
    return svc9x_is_serving(LOADER_NAMES);
  });
  if (!serving) give_up(std::string(LOADER_NAMES.program) + " did not start");
}

void remove_win9x_hosts() {
  remove_host(LOADER_NAMES, LOADER_FILE);
  remove_host(KEY_SERVICE_9X_NAMES, KEY_SERVICE_9X_FILE);
}
