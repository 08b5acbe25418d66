// Digests and tags of files. An empty file, and one of 4 GiB or more, counts as unreadable.
#pragma once

#include "support/integrity_hash.h"

bool integr_hash_update_file(const char* path, IntegrityHashContext& context);

// These run the self-test after the digest, and fail if it does.
bool integr_hash_file(const char* path, IntegrityDigest& digest);
bool integr_check_file(const char* path, std::string_view tag);
bool integr_file_tag(const char* path, std::span<char> tag);

// The same over one message: the leading text, then every file that can be read. The tag's writer returns
// how many could, or 0 if it failed.
bool integr_check_files(std::string_view leading_text, std::string_view tag,
                        std::span<const char* const> paths);
size_t integr_files_tag(std::string_view leading_text, std::span<const char* const> paths,
                        std::span<char> tag);
