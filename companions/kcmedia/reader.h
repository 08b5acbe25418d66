// A reader: one kind of carrier, as a table of functions. The login call asks the readers in turn whether a
// container is theirs, and the file exports go to the one that said so.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "support/bytes.h"
#include "support/kc_status.h"

// The container that a login is about.
struct MediaTarget {
  std::string name;  // as some local program gave it: any bytes, but never none
  bool machine;
  bool creating;
  bool may_ask;         // there is a user to ask for a password
  std::string carrier;  // the setting that says where new containers go
};

// A key file goes by both; no name and number 0 is the whole of a streamed container.
struct MediaFile {
  const char* name;
  DWORD number;
};

enum class FileMode {
  READ,     // "r" and "v"
  REPLACE,  // "w"
  UPDATE,   // "r+": reading and writing in place
};

// A file that was never written, or that an erase has overwritten throughout, holds these bytes only. No key
// file does, and one that an erase has not finished holds others.
inline bool media_bytes_are_blank(Bytes bytes) {
  return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
}

// Reads the open file of `length` bytes through `KcStatus read(DWORD offset, MutableBytes part)` for as long
// as it looks blank: KC_E_NO_FILE if it is. A written key file shows itself in its first two bytes.
template <class Read>
KcStatus media_check_written(DWORD length, Read read) {
  constexpr DWORD FRONT = 2;
  constexpr DWORD BLOCK = 512;
  Wiped<std::array<uint8_t, BLOCK>> block;
  for (DWORD offset = 0, size = FRONT; offset < length; size = BLOCK) {
    const MutableBytes part = MutableBytes(block).first(std::min(size, length - offset));
    if (const KcStatus status = read(offset, part)) return status;
    if (!media_bytes_are_blank(part)) return KC_OK;
    offset += static_cast<DWORD>(part.size());
  }
  return KC_E_NO_FILE;
}

// The functions may throw std::exception. All but the first two take what `connect` gave, and are called by
// one thread at a time for one connection.
struct MediaReader {
  DWORD flags;  // bit n is carrier flag n of support/container_request.h
  // The password is the carrier's own PIN and the container gets none, so it outlasts a change of the PIN.
  // A wrong one costs a try: only what a user has entered is ever tried.
  bool has_pin;

  // KC_OK takes the target, KC_E_NO_MEDIA leaves it to the next reader, and anything else ends the login.
  KcStatus (*claim)(const MediaTarget& target);
  // The password is empty when there is none. KC_E_PASSWORD_REQUIRED and KC_E_WRONG_PASSWORD have the user
  // asked for one.
  KcStatus (*connect)(const MediaTarget& target, const char* password, void*& connection);
  // No file is open and the lock is not held.
  void (*disconnect)(void* connection);

  // Excludes every other connection to the carrier, in any process. Never nested.
  KcStatus (*lock)(void* connection);
  void (*unlock)(void* connection);

  // One file is open at a time. A missing one is KC_E_NO_FILE, and so is a blank one opened for reading.
  KcStatus (*open)(void* connection, MediaFile file, FileMode mode);
  // Without `keep`, a replacement is abandoned where the carrier can do that: a write to it has failed, or
  // the connection ends with the file open.
  KcStatus (*close)(void* connection, bool keep);
  // Fewer bytes than asked for is KC_E_END_OF_FILE.
  KcStatus (*read)(void* connection, DWORD offset, MutableBytes data);
  KcStatus (*write)(void* connection, DWORD offset, Bytes data);

  // These concern files that are not open. The limit is the greatest length that the file may take.
  KcStatus (*length)(void* connection, MediaFile file, DWORD& length);
  KcStatus (*limit)(void* connection, MediaFile file, DWORD& limit);

  // The rest may be null, which answers KC_E_NOT_SUPPORTED. A container whose files cannot be removed is
  // deleted once they are overwritten.
  KcStatus (*unlink)(void* connection, MediaFile file);
  KcStatus (*unique_name)(void* connection, std::string& name);
  // Removes what is left of a container whose files have been erased.
  KcStatus (*clear)(void* connection);
};

// In the order in which they are asked.
std::span<const MediaReader* const> media_readers();
