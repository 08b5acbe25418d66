// nvintegr.exe: checks one file against a tag given on the command line or kept beside the file.
#include <cstdio>
#include <string>

#include "support/integrity_file.h"
#include "support/owned.h"

namespace {

// Scripts rely on these, although they are the other way round from most programs'.
constexpr int EXIT_VERIFIED = 1;
constexpr int EXIT_NOT_VERIFIED = 0;

int usage(const char* program) {
  std::fprintf(stderr,
               "Usage:\n"
               "\nVerify file integrity for the given filename with hash value.\n"
               "If [hashvalue] ommited, use hash value from file <filename>.hsh\n\n"
               "   %s filename [hashvalue]\n",
               program);
  return EXIT_NOT_VERIFIED;
}

int check(const char* path, const char* tag) {
  const bool verified = integr_check_file(path, tag);
  std::fprintf(stderr, verified ? "File '%s' has been verified\n" : "File '%s' was corrupted\n", path);
  return verified ? EXIT_VERIFIED : EXIT_NOT_VERIFIED;
}

// Whatever follows the tag in the hash file is ignored.
bool read_hash_file(const std::string& checked_path, IntegrityTag& tag) {
  if (checked_path.empty()) return false;
  const Owned<FILE, std::fclose> file(std::fopen((checked_path + ".hsh").c_str(), "r"));
  return file && std::fread(tag.data(), 1, INTEGRITY_TAG_LENGTH, file.get()) == INTEGRITY_TAG_LENGTH;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return check(argv[1], argv[2]);
  IntegrityTag tag{};
  if (argc == 2 && read_hash_file(argv[1], tag)) return check(argv[1], tag.data());
  return usage(argv[0]);
}
