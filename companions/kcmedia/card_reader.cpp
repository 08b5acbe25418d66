#include "companions/kcmedia/card_reader.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "companions/kcmedia/settings.h"
#include "reader/reader_interface.h"
#include "support/container_request.h"
#include "support/fault_guard.h"
#include "support/outside_library.h"

namespace {

constexpr char PLUGIN_FILE[] = "gempcplug.dll";

// Whatever reaches the plug-in runs under this one mutex: powering the card up or down for one connection
// resets it under another, and the plug-in must be set up and taken down while it does nothing else.
constexpr char LOCK_NAME[] = R"(Global\NorvaneCardReader)";
constexpr char LOCK_ACCESS[] = "D:(A;;0x100001;;;WD)";  // every user may wait for it and release it

struct CardConnection {
  Handle mutex;
  Library plugin;
  const ReaderDescriptor* reader = nullptr;
  ReaderContext* context = nullptr;

  // The open file.
  DWORD length = 0;
  bool replacing = false;
  DWORD written_end = 0;
};

CardConnection& card(void* connection) { return *static_cast<CardConnection*>(connection); }

template <class Info>
KcStatus call(const CardConnection& connection, ReaderOp operation, Info&& info) {
  const KcStatus status = reader_call(*connection.reader, operation, connection.context, info);
  // To the container code invalid media are files without sense in them, which a new container may replace.
  // From the plug-in it means a command that failed, and says nothing about the files.
  if (status == KC_E_INVALID_MEDIA) return KC_E_DEVICE;
  return status == SCARD_CARD_RESET ? KC_E_NO_MEDIA : status;
}

Handle open_mutex() {
  SECURITY_ATTRIBUTES attributes = {.nLength = sizeof attributes};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(LOCK_ACCESS, SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    return nullptr;
  }
  const LocalMemory<void> descriptor(attributes.lpSecurityDescriptor);
  Handle created(CreateMutexA(&attributes, FALSE, LOCK_NAME));
  return created ? std::move(created)
                 : Handle(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, LOCK_NAME));
}

// A mutex whose holder has died is as good as any: the next command finds the card reset, and restores it.
KcStatus lock(void* connection) {
  return WaitForSingleObject(card(connection).mutex.get(), INFINITE) != WAIT_FAILED ? KC_OK : KC_E_FAILED;
}

void unlock(void* connection) { ReleaseMutex(card(connection).mutex.get()); }

// Only the PIN could tell which container the card holds, so the card takes whatever is found nowhere else.
// Where cards are not the chosen carrier and no PIN can be asked for, such a container is simply missing.
KcStatus claim(const MediaTarget& target) {
  if (media_setting_word(MEDIA_CARD_PORT_VALUE, 0) == 0) return KC_E_NO_MEDIA;
  if (target.carrier == MEDIA_CARRIER_CARD) return KC_OK;
  return target.may_ask && !target.creating ? KC_OK : KC_E_NO_MEDIA;
}

KcStatus load_plugin(CardConnection& connection) {
  connection.plugin = extlib_load_app_path(PLUGIN_FILE, 0);
  decltype(&reader_get_handle) get_handle = nullptr;
  if (connection.plugin && extlib_bind(connection.plugin.get(), "reader_get_handle", get_handle)) {
    connection.reader = get_handle(0);
  }
  return connection.reader ? KC_OK : KC_E_NO_LIBRARY;
}

void end_session(const CardConnection& connection) {
  call(connection, READER_OP_LOGOUT, ReaderContextInfo{});
  call(connection, READER_OP_DONE, ReaderEmptyInfo{});
  call(connection, READER_OP_CONTEXT_FREE, ReaderEmptyInfo{});
}

KcStatus start_session(CardConnection& connection, const char* pin) {
  const DWORD port = READER_PORT_COM1 + media_setting_word(MEDIA_CARD_PORT_VALUE, 0) - 1;
  if (const KcStatus status = lock(&connection)) return status;
  const Held held(unlock, &connection);

  ReaderInitInfo init = {};
  if (const KcStatus status = call(connection, READER_OP_INIT, init)) return status;
  connection.context = init.context;
  const DWORD type = pin[0] != '\0' ? READER_LOGIN_PIN : READER_LOGIN_DEFAULT;
  const KcStatus status =
      call(connection, READER_OP_LOGIN, ReaderLoginInfo{.type = type, .port = port, .pin = pin});
  if (status != KC_OK) end_session(connection);
  return status;
}

// The session lasts as long as the connection, so that the plug-in can tell another card from this one
// before it shows the PIN again.
KcStatus connect(const MediaTarget& /*target*/, const char* password, void*& connection) {
  if (std::strlen(password) > READER_PIN_LENGTH) return KC_E_WRONG_PASSWORD;
  auto made = std::make_unique<CardConnection>();
  made->mutex = open_mutex();
  if (!made->mutex) return KC_E_FAILED;
  if (const KcStatus status = load_plugin(*made)) return status;
  if (const KcStatus status = start_session(*made, password)) return status;
  connection = made.release();
  return KC_OK;
}

void disconnect(void* connection) {
  const std::unique_ptr<CardConnection> ending(&card(connection));
  lock(connection);
  const Held held(unlock, connection);
  end_session(*ending);
}

KcStatus file_length(void* connection, MediaFile file, DWORD& length) {
  ReaderFileLengthInfo info = {.number = file.number};
  const KcStatus status = call(card(connection), READER_OP_FILE_LENGTH, info);
  length = info.length;
  return status;
}

bool fits(const CardConnection& connection, DWORD offset, size_t size) {
  return offset <= connection.length && size <= connection.length - offset;
}

KcStatus read_file(void* connection, DWORD offset, MutableBytes data) {
  if (!fits(card(connection), offset, data.size())) return KC_E_END_OF_FILE;
  const auto count = static_cast<DWORD>(data.size());
  return call(card(connection), READER_OP_FILE_READ,
              ReaderReadInfo{.offset = offset, .count = count, .data = data.data()});
}

KcStatus write_file(void* connection, DWORD offset, Bytes data) {
  CardConnection& open = card(connection);
  if (!fits(open, offset, data.size())) return KC_E_END_OF_FILE;
  const auto count = static_cast<DWORD>(data.size());
  open.written_end = std::max(open.written_end, offset + count);
  return call(open, READER_OP_FILE_WRITE,
              ReaderWriteInfo{.offset = offset, .count = count, .data = data.data()});
}

// A replacement is made in place, and what is left of the old contents is then overwritten.
KcStatus close_file(void* connection, bool keep) {
  const CardConnection& open = card(connection);
  KcStatus status = KC_OK;
  if (open.replacing && keep) {
    status = write_file(connection, open.written_end, std::vector<uint8_t>(open.length - open.written_end));
  }
  call(open, READER_OP_FILE_CLOSE, ReaderEmptyInfo{});
  return status;
}

// A file that was never written, or has been erased, is as good as missing.
KcStatus check_written(void* connection) {
  return media_check_written(card(connection).length, [connection](DWORD offset, MutableBytes part) {
    return read_file(connection, offset, part);
  });
}

KcStatus open_file(void* connection, MediaFile file, FileMode mode) {
  CardConnection& open = card(connection);
  const DWORD flags = mode == FileMode::READ ? READER_OPEN_READ : READER_OPEN_READ | READER_OPEN_WRITE;
  KcStatus status =
      call(open, READER_OP_FILE_OPEN,
           ReaderFileOpenInfo{.flag_count = READER_OPEN_FLAG_COUNT, .flags = &flags, .number = file.number});
  if (status != KC_OK) return status;

  open.replacing = mode == FileMode::REPLACE;
  open.written_end = 0;
  status = file_length(connection, file, open.length);
  if (status == KC_OK && mode == FileMode::READ) status = check_written(connection);
  if (status != KC_OK) close_file(connection, false);
  return status;
}

KcStatus unique_name(void* connection, std::string& name) {
  ReaderUniqueInfo info = {};
  if (const KcStatus status = call(card(connection), READER_OP_UNIQUE_GET, info)) return status;
  name.resize(info.length);
  info.text = name.data();
  return call(card(connection), READER_OP_UNIQUE_GET, info);
}

}  // namespace

constexpr MediaReader CARD_READER = {.flags = 1 << CARRIER_SEPARATE_FILES | 1 << CARRIER_HAS_UNIQUE_NAME,
                                     .has_pin = true,
                                     .claim = claim,
                                     .connect = connect,
                                     .disconnect = disconnect,
                                     .lock = lock,
                                     .unlock = unlock,
                                     .open = open_file,
                                     .close = close_file,
                                     .read = read_file,
                                     .write = write_file,
                                     .length = file_length,
                                     .limit = file_length,
                                     .unique_name = unique_name};
