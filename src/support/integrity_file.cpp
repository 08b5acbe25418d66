#include "support/integrity_file.h"

#include <windows.h>

#include "support/compare.h"
#include "support/fault_guard.h"
#include "support/owned.h"

namespace {

bool finish(const IntegrityHashContext& context, IntegrityDigest& digest) {
  integr_hash_final(context, digest);
  return integr_self_test();
}

bool matches(const IntegrityDigest& digest, std::string_view tag) {
  IntegrityDigest expected;
  return integr_text_to_digest(tag, expected) && cmpmem_equal(digest, expected);
}

// Returns how many of the files could be read.
size_t hash_files(std::string_view leading_text, std::span<const char* const> paths,
                  IntegrityHashContext& context) {
  integr_hash_init(context);
  integr_hash_update(context, text_bytes(leading_text));
  size_t read = 0;
  for (const char* path : paths) read += integr_hash_update_file(path, context);
  return read;
}

}  // namespace

bool integr_hash_update_file(const char* path, IntegrityHashContext& context) {
  const Handle file =
      file_handle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.get(), &size)) return false;
  if (size.HighPart != 0) return fail(ERROR_FILE_TOO_LARGE);  // the hash counts bytes in 32 bits

  const Handle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, size.LowPart, nullptr));
  if (!mapping) return false;
  const MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size.LowPart));
  if (!view) return false;

  // Reading through a view, a bad sector arrives as a fault.
  const Bytes contents(static_cast<const uint8_t*>(view.get()), size.LowPart);
  IntegrityHashContext fed = context;
  if (fault_guard([&] { integr_hash_update(fed, contents); })) return fail(ERROR_READ_FAULT);
  context = fed;
  return true;
}

bool integr_hash_file(const char* path, IntegrityDigest& digest) {
  IntegrityHashContext context;
  integr_hash_init(context);
  return integr_hash_update_file(path, context) && finish(context, digest);
}

bool integr_check_file(const char* path, std::string_view tag) {
  IntegrityDigest digest;
  return integr_hash_file(path, digest) && matches(digest, tag);
}

bool integr_file_tag(const char* path, std::span<char> tag) {
  IntegrityDigest digest;
  return integr_hash_file(path, digest) && integr_digest_to_text(digest, tag);
}

bool integr_check_files(std::string_view leading_text, std::string_view tag,
                        std::span<const char* const> paths) {
  IntegrityHashContext context;
  IntegrityDigest digest;
  hash_files(leading_text, paths, context);
  return finish(context, digest) && matches(digest, tag);
}

size_t integr_files_tag(std::string_view leading_text, std::span<const char* const> paths,
                        std::span<char> tag) {
  IntegrityHashContext context;
  IntegrityDigest digest;
  const size_t read = hash_files(leading_text, paths, context);
  return finish(context, digest) && integr_digest_to_text(digest, tag) ? read : 0;
}
