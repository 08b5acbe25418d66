// What the container code and the carrier library's login dialog hand each other.
#pragma once

#include <array>
#include <cstddef>

#include "support/kc_status.h"

// The flags of a connected carrier, as supsys_flag numbers them.
constexpr DWORD CARRIER_FLAG_GROUP = 1;
constexpr DWORD CARRIER_SEPARATE_FILES = 1;  // otherwise it keeps one streamed container
constexpr DWORD CARRIER_HAS_UNIQUE_NAME = 3;
constexpr DWORD CARRIER_SETS_UNIQUE_NAME = 4;

// The files of a container, which every call names by both name and number. A streamed container holds them
// back to back in this order, and is itself the file of neither. All but the header make the two copies of
// the first key.
struct KeyFile {
  const char* name;
  DWORD number;
};

using KeyFileTable = std::array<KeyFile, 5>;
inline constexpr KeyFileTable KEY_FILES = {
    {{"header.key", 3}, {"primary.key", 2}, {"masks.key", 1}, {"primary2.key", 5}, {"masks2.key", 4}}};
inline constexpr KeyFile WHOLE_CONTAINER = {nullptr, 0};

// The room in a message buffer, with the terminator.
constexpr DWORD CARRIER_MESSAGE_SIZE = 255;

struct CarrierProgress {
  KcWord library_own[2];
  KcStatus (*callback)(CarrierProgress* progress);  // anything but KC_OK asks to stop
  DWORD total;
  DWORD done;
};

// The bits of ContainerOptions::flags. Where two go together, the system never sets one alone.
constexpr DWORD CONTAINER_OPTION_DELETE_UNNAMED = 1 << 0;
constexpr DWORD CONTAINER_OPTION_EXISTING = 1 << 2;
constexpr DWORD CONTAINER_OPTION_SILENT = 1 << 3 | 1 << 5;
constexpr DWORD CONTAINER_OPTION_NEW = 1 << 6 | 1 << 7;
constexpr DWORD CONTAINER_OPTION_NAMED = 1 << 8;
constexpr DWORD CONTAINER_OPTION_NO_UNIQUE_NAME = 1 << 9;  // set by the library: do not ask for it
constexpr DWORD CONTAINER_OPTION_MACHINE = 1 << 10;
constexpr DWORD CONTAINER_OPTION_USER = 1 << 11;
constexpr DWORD CONTAINER_OPTION_ALWAYS = 1 << 12;

struct ContainerOptions {
  DWORD flags;
  BOOL creating;
};

constexpr DWORD CONTAINER_ACTION_USE = 1;
constexpr DWORD CONTAINER_ACTION_CREATE = 2;
constexpr DWORD CONTAINER_REQUEST_KIND = 19;

// The record of kcmedia_wnd_context_login_a. The library calls `step` for each carrier that it connects to,
// holding that carrier's lock. KC_OK accepts the carrier; a step that refuses it leaves the reason in the
// thread's last error and a text in `message`.
struct ContainerRequest {
  DWORD size;
  HWND owner;
  const char* title;
  const char* prompt;
  KcWord unused_16[6];
  KcStatus (*step)(ContainerRequest* request);
  KcWord unused_44;
  const char* name;  // of the container, or null
  KcList* readers;
  KcWord unused_56;
  DWORD action;
  KcWord unused_64[2];

  // The library fills these in.
  char* message;
  CarrierProgress* progress;
  KcContext* reader;   // after the dialog: the accepted one, which the caller then owns
  KcWord clear_first;  // the four values for kcmedia_clear_a
  KcWord clear_second;
  KcWord clear_fourth;
  KcWord unused_96[2];
  KcWord clear_third;
  KcWord unused_108[2];
  const char* password;  // null or empty: none
  KcWord unused_120[8];

  DWORD kind;
  ContainerOptions* options;
  KcWord unused_160;
};

// Every field takes the room of a pointer: 4 bytes on x86, where the record has 164.
static_assert(sizeof(ContainerRequest) == 41 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, step) == 10 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, name) == 12 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, action) == 15 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, message) == 18 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, clear_third) == 26 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, password) == 29 * sizeof(KcWord));
static_assert(offsetof(ContainerRequest, kind) == 38 * sizeof(KcWord));
static_assert(offsetof(CarrierProgress, total) == 3 * sizeof(KcWord));
