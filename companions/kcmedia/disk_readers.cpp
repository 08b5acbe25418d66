#include "companions/kcmedia/disk_readers.h"

#include <memory>

#include "companions/kcmedia/disk_files.h"
#include "companions/kcmedia/disk_folders.h"
#include "companions/kcmedia/settings.h"
#include "support/container_request.h"

namespace {

constexpr wchar_t STREAM_FILE[] = LR"(\container.key)";
// One for a whole root: a lock inside a container's folder would go with it while others wait.
constexpr wchar_t LOCK_FILE[] = LR"(\containers.lock)";

struct DiskConnection {
  ContainerFolder folder;
  bool streamed;
  DWORD limit;
  Handle lock;
  Handle held_folder;  // from the first use of a file until the lock is released
  DiskFile file;
};

DiskConnection& disk(void* connection) { return *static_cast<DiskConnection*>(connection); }

KcStatus status_of(bool succeeded) {
  if (succeeded) return KC_OK;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return KC_E_NO_FILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return KC_E_WRITE_PROTECT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_HANDLE_EOF: return KC_E_END_OF_FILE;
    case ERROR_INVALID_PARAMETER: return KC_E_INVALID_PARAMETER;
    default: return KC_E_DEVICE;
  }
}

std::wstring path_in(const ContainerFolder& folder, std::string_view name) {
  return folder.path + (name.empty() ? STREAM_FILE : L'\\' + std::wstring(name.begin(), name.end()));
}

// No file is named in a folder that is not held.
bool file_path(DiskConnection& connection, MediaFile file, std::wstring& path) {
  const std::string_view name = file.name ? file.name : "";
  if (name.empty() != connection.streamed || name.find_first_of(R"(\/:)") != name.npos) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  path = path_in(connection.folder, name);
  if (!connection.held_folder) connection.held_folder = disk_folder_hold(connection.folder);
  return connection.held_folder != nullptr;
}

// KC_E_NO_FILE for a file that is missing or blank.
KcStatus open_written(DiskFile& file, const std::wstring& path) {
  DWORD length = 0;
  KcStatus status = status_of(disk_file_open(file, path, FileMode::READ) && disk_file_length(path, length));
  if (status == KC_OK) {
    status = media_check_written(length, [&file](DWORD offset, MutableBytes part) {
      return status_of(disk_file_read(file, offset, part));
    });
  }
  if (status != KC_OK) disk_file_close(file, false);
  return status;
}

// KC_E_NO_FILE unless a file of the container holds anything, however damaged. An erase that was cut short
// leaves a container for as long as one does, whichever files it has reached.
KcStatus find_container(const ContainerFolder& folder, bool streamed) {
  const std::span<const KeyFile> files = streamed ? std::span(&WHOLE_CONTAINER, 1) : std::span(KEY_FILES);
  for (const KeyFile file : files) {
    DiskFile found;
    const KcStatus status = open_written(found, path_in(folder, file.name ? file.name : ""));
    if (status != KC_E_NO_FILE) return status;
  }
  return KC_E_NO_FILE;
}

KcStatus find_container_under_lock(const ContainerFolder& folder, bool streamed) {
  if (GetFileAttributesW(folder.path.c_str()) == INVALID_FILE_ATTRIBUTES) return status_of(false);
  Handle lock = disk_file_lock(folder.root + LOCK_FILE);
  if (!lock) return status_of(false);
  const KcStatus status = find_container(folder, streamed);
  disk_file_unlock(lock);
  return status;
}

// A new container never takes the place of an old one of either kind, not even of one too damaged to open.
template <bool Streamed>
KcStatus claim(const MediaTarget& target) {
  ContainerFolder folder;
  if (!disk_folder_locate(target, folder)) return KC_E_DEVICE;
  const KcStatus own = find_container_under_lock(folder, Streamed);
  if (own != KC_E_NO_FILE) return own == KC_OK && target.creating ? KC_E_FILE_EXISTS : own;
  if (!target.creating || target.carrier != (Streamed ? MEDIA_CARRIER_STREAM : MEDIA_CARRIER_FOLDER)) {
    return KC_E_NO_MEDIA;
  }
  const KcStatus other = find_container_under_lock(folder, !Streamed);
  if (other == KC_E_NO_FILE) return KC_OK;
  return other == KC_OK ? KC_E_FILE_EXISTS : other;
}

template <bool Streamed>
KcStatus connect(const MediaTarget& target, const char* /*password*/, void*& connection) {
  auto made = std::make_unique<DiskConnection>();
  made->streamed = Streamed;
  made->limit =
      Streamed ? media_setting_word(MEDIA_STREAM_LIMIT_VALUE, MEDIA_DEFAULT_STREAM_LIMIT) : MAXDWORD;
  if (!disk_folder_locate(target, made->folder)) return KC_E_DEVICE;
  if (target.creating && !disk_folder_create_root(made->folder.root)) return status_of(false);
  connection = made.release();
  return KC_OK;
}

void disconnect(void* connection) { delete &disk(connection); }

KcStatus lock(void* connection) {
  disk(connection).lock = disk_file_lock(disk(connection).folder.root + LOCK_FILE);
  return status_of(disk(connection).lock != nullptr);
}

void unlock(void* connection) {
  disk(connection).held_folder.reset();
  disk_file_unlock(disk(connection).lock);
}

KcStatus open_file(void* connection, MediaFile file, FileMode mode) {
  DiskConnection& to = disk(connection);
  if (mode == FileMode::REPLACE && !to.held_folder && !disk_folder_create(to.folder)) return status_of(false);
  std::wstring path;
  if (!file_path(to, file, path)) return status_of(false);
  return mode == FileMode::READ ? open_written(to.file, path)
                                : status_of(disk_file_open(to.file, path, mode));
}

KcStatus close_file(void* connection, bool keep) {
  return status_of(disk_file_close(disk(connection).file, keep));
}

KcStatus read_file(void* connection, DWORD offset, MutableBytes data) {
  return status_of(disk_file_read(disk(connection).file, offset, data));
}

// What a file holds already may be overwritten even if the limit has been lowered since.
KcStatus write_file(void* connection, DWORD offset, Bytes data) {
  const DiskFile& file = disk(connection).file;
  const uint64_t end = uint64_t{offset} + data.size();
  if (end > disk(connection).limit && end > GetFileSize(file.handle.get(), nullptr)) return KC_E_END_OF_FILE;
  return status_of(disk_file_write(file, offset, data));
}

KcStatus file_length(void* connection, MediaFile file, DWORD& length) {
  std::wstring path;
  return status_of(file_path(disk(connection), file, path) && disk_file_length(path, length));
}

KcStatus file_limit(void* connection, MediaFile /*file*/, DWORD& limit) {
  limit = disk(connection).limit;
  return KC_OK;
}

KcStatus unlink_file(void* connection, MediaFile file) {
  std::wstring path;
  return status_of(file_path(disk(connection), file, path) && DeleteFileW(path.c_str()));
}

// A folder in which someone has put files of their own stays.
KcStatus clear(void* connection) {
  const std::wstring& folder = disk(connection).folder.path;
  const bool emptied = disk_file_erase_unfinished(folder) &&
                       (!disk(connection).streamed || DeleteFileW((folder + STREAM_FILE).c_str()));
  disk(connection).held_folder.reset();
  return status_of(emptied && (RemoveDirectoryW(folder.c_str()) || last_error_is(ERROR_DIR_NOT_EMPTY)));
}

template <bool Streamed>
constexpr MediaReader DISK_READER = {.flags = Streamed ? 0 : 1 << CARRIER_SEPARATE_FILES,
                                     .claim = claim<Streamed>,
                                     .connect = connect<Streamed>,
                                     .disconnect = disconnect,
                                     .lock = lock,
                                     .unlock = unlock,
                                     .open = open_file,
                                     .close = close_file,
                                     .read = read_file,
                                     .write = write_file,
                                     .length = file_length,
                                     .limit = file_limit,
                                     .unlink = unlink_file,
                                     .clear = clear};

}  // namespace

constexpr MediaReader FOLDER_READER = DISK_READER<false>;
constexpr MediaReader STREAM_READER = DISK_READER<true>;
