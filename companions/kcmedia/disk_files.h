// Files on disk as a carrier needs them: replaced whole or not at all, and on the medium once written.
// Failures leave the thread's last error.
#pragma once

#include <string>

#include "companions/kcmedia/reader.h"
#include "support/owned.h"

struct DiskFile {
  Handle handle;
  std::wstring path;
  FileMode mode;
};

// A replacement is written beside the old file, and takes its place when it is closed and kept.
bool disk_file_open(DiskFile& file, const std::wstring& path, FileMode mode);
bool disk_file_close(DiskFile& file, bool keep);

// A short read is ERROR_HANDLE_EOF.
bool disk_file_read(const DiskFile& file, DWORD offset, MutableBytes data);
bool disk_file_write(const DiskFile& file, DWORD offset, Bytes data);

bool disk_file_length(const std::wstring& path, DWORD& length);

// Overwrites and removes the replacements in a folder that a power cut left unfinished.
bool disk_file_erase_unfinished(const std::wstring& folder);

// Waits for the lock that the file stands for. It is held until the handle closes or the process ends.
Handle disk_file_lock(const std::wstring& path);
void disk_file_unlock(Handle& lock);
