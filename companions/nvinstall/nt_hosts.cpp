// Installing and removing nvinitsrv and nvkeysrv.
#include "companions/nvinstall/failure.h"
#include "companions/nvinstall/host_program.h"
#include "companions/nvinstall/hosts.h"
#include "companions/nvinstall/package.h"
#include "init/watchdog.h"
#include "service/frame/command_line.h"
#include "service/frame/services.h"

namespace {

// The key service depends on it. Windows always runs it; Wine does so only on demand.
void start_rpc_service() {
  const ServiceHandle service = scm_open_service(RPC_SERVICE_NAME, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status;
  require(service && QueryServiceStatus(service.get(), &status), "cannot find the service ",
          RPC_SERVICE_NAME);
  if (status.dwCurrentState != SERVICE_STOPPED) return;
  const ServiceHandle stopped = scm_open_service(RPC_SERVICE_NAME, SERVICE_START);
  require(
      stopped && (StartServiceA(stopped.get(), 0, nullptr) || last_error_is(ERROR_SERVICE_ALREADY_RUNNING)),
      "cannot start the service ", RPC_SERVICE_NAME);
}

void expect_running(const char* name) {
  SERVICE_STATUS status;
  require(scm_settled_status(name, HOST_LIMIT_MS, status), "cannot find the service ", name);
  if (status.dwCurrentState == SERVICE_RUNNING) return;

  const std::string what = std::string(name) + " did not start";
  if (status.dwWin32ExitCode != NO_ERROR) give_up(what, status.dwWin32ExitCode);
  require(initsvc_probe_csp(), what.c_str(), ", as the provider does not answer");
  give_up(what);
}

// A service that is still starting would refuse to stop.
void remove_service(const char* name, const char* file) {
  SERVICE_STATUS status;
  if (!scm_settled_status(name, HOST_LIMIT_MS, status)) return;
  scm_settled_status(KEY_SERVICE_NAME, HOST_LIMIT_MS, status);  // goes with nvinitsrv
  host_run(file, OPTION_UNINSTALL);
  // The service manager deletes a service only when nobody has it open.
  if (!wait_until([&] { return !scm_open_service(name, SERVICE_QUERY_STATUS); })) {
    give_up(std::string("another program keeps the service ") + name + " from being deleted");
  }
}

}  // namespace

void install_nt_hosts() {
  start_rpc_service();
  host_run(INIT_SERVICE_FILE, OPTION_INSTALL);
  expect_running(KEY_SERVICE_NAME);
  expect_running(INIT_SERVICE_NAME);
}

void remove_nt_hosts() {
  remove_service(INIT_SERVICE_NAME, INIT_SERVICE_FILE);
  remove_service(KEY_SERVICE_NAME, KEY_SERVICE_FILE);
}
