// nvinstall: installs the suite from the folder that it lies in, or removes it. Key containers and the users'
// random seeds are never touched.
#include <cstdio>
#include <optional>
#include <span>

#include "companions/kcmedia/disk_folders.h"
#include "companions/nvinstall/failure.h"
#include "companions/nvinstall/hosts.h"
#include "companions/nvinstall/package.h"
#include "companions/nvinstall/registration.h"
#include "service/frame/command_line.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr char USAGE[] =
    "usage: nvinstall [-unattended] [-win9x]   install Norvane CSP from this folder, or install it again\n"
    "       nvinstall -uninstall               remove it; key containers stay\n"
    "  -unattended   never ask for passwords: new containers get none\n"
    "  -win9x        use the background processes of Windows 9x, not the NT services\n";

struct Options {
  bool uninstall = false;
  bool unattended = false;
  bool win9x = false;
};

std::optional<Options> parse_options(std::span<char*> arguments) {
  Options options;
  for (char* argument : arguments) {
    const char* option = frame_take_option(argument);
    if (frame_option_is(option, "uninstall") && arguments.size() == 1) {
      options.uninstall = true;
    } else if (frame_option_is(option, "unattended")) {
      options.unattended = true;
    } else if (frame_option_is(option, "win9x")) {
      options.win9x = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

void remove_hosts() {
  remove_nt_hosts();
  remove_win9x_hosts();
}

// Whoever creates the root of the machine's containers owns it, and could move other people's containers
// about. A failure is only a warning: the root may lie on a drive that is not there now.
void claim_machine_root() {
  ContainerFolder folder;
  if (disk_folder_locate({.machine = true}, folder) && disk_folder_create_root(folder.root) &&
      disk_folder_hold({.path = folder.root})) {
    return;
  }
  std::fprintf(stderr, "nvinstall: warning: cannot create or own the folder of machine keys: %s\n",
               svc_system_error_text(GetLastError()).data());
}

void install(const Options& options) {
  package_check();
  remove_hosts();
  say("Registering the files, the provider and its algorithms");
  register_app_paths();
  register_provider();
  register_oids();
  register_catalog();
  if (options.unattended) {
    register_unattended();
  } else {
    unregister_unattended();
  }
  claim_machine_root();
  say("Starting the key service and its watchdog");
  if (options.win9x) {
    install_win9x_hosts();
  } else {
    install_nt_hosts();
  }
  say("Norvane CSP is installed and serving");
}

void uninstall() {
  remove_hosts();
  unregister_unattended();
  unregister_catalog();
  unregister_oids();
  unregister_provider();
  unregister_app_paths();
  say("Norvane CSP is removed; key containers are kept");
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options({argv + 1, argv + argc});
  if (!options) {
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  try {
    if (options->uninstall) {
      uninstall();
    } else {
      install(*options);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "nvinstall: %s\n", failure.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
