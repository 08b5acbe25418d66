#include "tests/support/machine.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/app_paths.h"
#include "support/registry.h"

std::string built_file(const std::string& name) {
  char own_path[MAX_PATH];
  GetModuleFileNameA(nullptr, own_path, sizeof own_path);
  return std::filesystem::path(own_path).replace_filename(name).string();
}

ByteVector read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const std::string& path, Bytes contents) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::string copy_built_file(const std::string& name, const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "\\" + name;
  write_file(copy, read_file(built_file(name)));
  return copy;
}

void register_app_path(const std::string& name) {
  if (!apppath_set_default(name.c_str(), built_file(name).c_str())) {
    throw std::runtime_error("cannot register " + name);
  }
}

ScratchFolder::ScratchFolder() {
  static std::atomic<int> count;
  const std::string name = "scratch-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
  path_ = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::subfolder_of_length(size_t length) const {
  std::string folder = path_;
  while (folder.size() + 9 < length) folder += "\\abcdefg";
  return folder + "\\" + std::string(length - folder.size() - 1, 'x');
}

ScratchKey::ScratchKey(HKEY parent, std::string path) : parent_(parent), path_(std::move(path)) {
  RegDeleteTreeA(parent_, path_.c_str());
  key_ = registry_create(parent_, path_.c_str(), KEY_ALL_ACCESS);
  if (!key_) throw std::runtime_error("cannot create " + path_);
}

ScratchKey::~ScratchKey() { RegDeleteTreeA(parent_, path_.c_str()); }
