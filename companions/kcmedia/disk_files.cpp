#include "companions/kcmedia/disk_files.h"

#include <vector>

namespace {

constexpr wchar_t UNFINISHED_SUFFIX[] = L".new";

Handle open_file(const std::wstring& path, DWORD access, DWORD disposition) {
  return file_handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr));
}

OVERLAPPED position(DWORD offset) {
  OVERLAPPED at{};
  at.Offset = offset;
  return at;
}

bool erase_file(const std::wstring& path) {
  DiskFile file;
  DWORD length = 0;
  return disk_file_length(path, length) && disk_file_open(file, path, FileMode::UPDATE) &&
         disk_file_write(file, 0, std::vector<uint8_t>(length)) && disk_file_close(file, true) &&
         DeleteFileW(path.c_str());
}

}  // namespace

bool disk_file_open(DiskFile& file, const std::wstring& path, FileMode mode) {
  file.path = path;
  file.mode = mode;
  switch (mode) {
    case FileMode::READ: file.handle = open_file(path, GENERIC_READ, OPEN_EXISTING); break;
    case FileMode::UPDATE: file.handle = open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING); break;
    case FileMode::REPLACE:
      file.handle = open_file(path + UNFINISHED_SUFFIX, GENERIC_WRITE, CREATE_ALWAYS);
      break;
  }
  return file.handle != nullptr;
}

bool disk_file_close(DiskFile& file, bool keep) {
  Handle handle = std::move(file.handle);
  if (file.mode != FileMode::REPLACE) return true;

  const bool complete = keep && FlushFileBuffers(handle.get());
  handle.reset();
  const std::wstring unfinished = file.path + UNFINISHED_SUFFIX;
  if (complete && MoveFileExW(unfinished.c_str(), file.path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const LastErrorKeeper reason;
  erase_file(unfinished);
  return !keep;
}

bool disk_file_read(const DiskFile& file, DWORD offset, MutableBytes data) {
  OVERLAPPED at = position(offset);
  DWORD count = 0;
  if (!ReadFile(file.handle.get(), data.data(), static_cast<DWORD>(data.size()), &count, &at)) return false;
  if (count != data.size()) return fail(ERROR_HANDLE_EOF);
  return true;
}

// Writes in place are flushed one by one, so that they reach the medium in their order and every pass of an
// erase reaches it at all.
bool disk_file_write(const DiskFile& file, DWORD offset, Bytes data) {
  OVERLAPPED at = position(offset);
  DWORD count = 0;
  if (!WriteFile(file.handle.get(), data.data(), static_cast<DWORD>(data.size()), &count, &at)) return false;
  if (count != data.size()) return fail(ERROR_DISK_FULL);
  return file.mode == FileMode::REPLACE || FlushFileBuffers(file.handle.get());
}

bool disk_file_length(const std::wstring& path, DWORD& length) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
  if (attributes.nFileSizeHigh != 0) return fail(ERROR_FILE_TOO_LARGE);
  length = attributes.nFileSizeLow;
  return true;
}

bool disk_file_erase_unfinished(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW((folder + L"\\*" + UNFINISHED_SUFFIX).c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return last_error_is(ERROR_FILE_NOT_FOUND);
  const OwnedHandle<HANDLE, FindClose> search(first);
  do {
    if (!erase_file(folder + L'\\' + found.cFileName)) return false;
  } while (FindNextFileW(search.get(), &found));
  return last_error_is(ERROR_NO_MORE_FILES);
}

// A lock on a file needs no more than the right to read it, and reaches across sessions and machines.
Handle disk_file_lock(const std::wstring& path) {
  Handle lock = open_file(path, GENERIC_READ, OPEN_ALWAYS);
  OVERLAPPED at = position(0);
  if (!lock || !LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return nullptr;
  return lock;
}

// Closing alone would release the lock too, but whenever the system gets round to it.
void disk_file_unlock(Handle& lock) {
  UnlockFile(lock.get(), 0, 0, 1, 0);
  lock.reset();
}
