#include "companions/nvinstall/package.h"

#include "companions/nvinstall/failure.h"
#include "service/frame/command_line.h"

std::string package_path(const char* file) {
  PathText own_path;
  require(frame_module_path(nullptr, own_path), "cannot find the installer's folder");
  const std::string path = own_path.data();
  return path.substr(0, path.rfind('\\') + 1) + file;
}

void package_check() {
  for (const char* file : PACKAGE_FILES) {
    const std::string path = package_path(file);
    require(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, "cannot find ", path.c_str());
  }
}
