// Files and registry entries for tests. Every test program has a Wine prefix to itself; these keep the
// tests within one program out of each other's way. They throw when they cannot do their job.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/data.h"

// The full path of a program, DLL or data file that the build put beside the test.
std::string built_file(const std::string& name);

ByteVector read_file(const std::string& path);
void write_file(const std::string& path, Bytes contents);

// Copies a built file into the folder, which is created if need be, and returns the copy's path.
std::string copy_built_file(const std::string& name, const std::string& folder);

// Gives a built file its App Paths entry, as the installer would.
void register_app_path(const std::string& name);

// An empty folder that goes with all it holds.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  // The path of a subfolder, of just that length and made of names that have no shorter form.
  std::string subfolder_of_length(size_t length) const;

 private:
  std::string path_;
};

// An empty registry key that goes with all it holds.
class ScratchKey {
 public:
  ScratchKey(HKEY parent, std::string path);
  ScratchKey(const ScratchKey&) = delete;
  ~ScratchKey();

  HKEY get() const { return key_.get(); }

 private:
  HKEY parent_;
  std::string path_;
  RegistryKey key_;
};
