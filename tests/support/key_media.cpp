#include "tests/support/key_media.h"

#include <filesystem>
#include <stdexcept>

#include "support/registry.h"

using std::filesystem::directory_iterator;

ScratchMedia::ScratchMedia(const char* carrier) {
  set(MEDIA_CARRIER_VALUE, carrier);
  set(MEDIA_LOCATION_VALUE, location());
  set(MEDIA_UNATTENDED_VALUE, 1);
}

void ScratchMedia::set(const char* setting, DWORD value) const {
  registry_set_word(settings_.get(), setting, value);
}

void ScratchMedia::set(const char* setting, const std::string& value) const {
  registry_set_text(settings_.get(), setting, value.c_str());
}

std::vector<std::string> ScratchMedia::folders() const {
  std::vector<std::string> found;
  for (const auto& root : directory_iterator(location())) {
    for (const auto& entry : directory_iterator(root)) {
      if (entry.is_directory()) found.push_back(entry.path().string());
    }
  }
  return found;
}

std::string ScratchMedia::folder() const {
  const std::vector<std::string> found = folders();
  if (found.size() != 1) {
    throw std::runtime_error(std::to_string(found.size()) + " containers instead of one");
  }
  return found.front();
}

ContainerFiles ScratchMedia::files() const {
  ContainerFiles found;
  for (const auto& entry : directory_iterator(folder())) {
    found[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return found;
}

void ScratchMedia::restore(const ContainerFiles& files) const {
  const std::string path = folder();
  for (const auto& entry : directory_iterator(path)) std::filesystem::remove(entry);
  for (const auto& [name, contents] : files) write_file(path + "\\" + name, contents);
}
