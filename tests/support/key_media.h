// Carriers on disk for tests that keep containers.
#pragma once

#include <map>
#include <string>

#include "companions/kcmedia/settings.h"
#include "tests/support/machine.h"

// The contents of a container's files, by name.
using ContainerFiles = std::map<std::string, ByteVector>;

// Sends new containers to a scratch folder, on the given kind of carrier, and turns the password dialog off.
class ScratchMedia {
 public:
  explicit ScratchMedia(const char* carrier = MEDIA_CARRIER_FOLDER);

  void set(const char* setting, DWORD value) const;
  void set(const char* setting, const std::string& value) const;

  const std::string& location() const { return folder_.path(); }
  // The folders of the containers that exist.
  std::vector<std::string> folders() const;

  // These are for a test with one container, and throw in any other.
  std::string folder() const;
  ContainerFiles files() const;
  void restore(const ContainerFiles& files) const;

 private:
  ScratchFolder folder_;
  ScratchKey settings_{HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY};
};
