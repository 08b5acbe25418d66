#include "tests/reader/plugin.h"

#include "support/outside_library.h"
#include "tests/support/machine.h"

HMODULE plugin_module() {
  static const HMODULE module = LoadLibraryA(built_file("gempcplug.dll").c_str());
  return module;
}

const ReaderDescriptor& plugin_descriptor() {
  decltype(&reader_get_handle) get_handle = nullptr;
  if (!extlib_bind(plugin_module(), "reader_get_handle", get_handle)) throw std::runtime_error("no plug-in");
  return *get_handle(0);
}

Plugin::Plugin(CardModel model) : reader(model) {
  register_app_path("kcsupport.dll");
  ReaderInitInfo info = {};
  if (call(READER_OP_INIT, info) != KC_OK) throw std::runtime_error("the plug-in does not start");
  context = info.context;
}

Plugin::~Plugin() {
  logout();
  call(READER_OP_DONE, ReaderEmptyInfo{});
  call(READER_OP_CONTEXT_FREE, ReaderEmptyInfo{});
  EXPECT_EQ(reader->channels, 0u);
  EXPECT_EQ(reader->violations, 0u);
}

KcStatus Plugin::login(const char* pin) const {
  return call(READER_OP_LOGIN, ReaderLoginInfo{.type = 1, .port = PORT, .pin = pin});
}

KcStatus Plugin::change_pin(const char* pin) const {
  return call(READER_OP_PASSWD_CHANGE, ReaderPasswdChangeInfo{.new_pin = pin});
}

KcStatus Plugin::reset_pin(const char* code) const {
  return call(READER_OP_PASSWD_CLEAR, ReaderPasswdClearInfo{.port = PORT, .unblocking_code = code});
}

KcStatus Plugin::open(DWORD number, DWORD flags) const {
  return call(READER_OP_FILE_OPEN, ReaderFileOpenInfo{.flag_count = 5, .flags = &flags, .number = number});
}

KcStatus Plugin::length(DWORD number) {
  ReaderFileLengthInfo info = {.number = number};
  const KcStatus status = call(READER_OP_FILE_LENGTH, info);
  count = info.length;
  return status;
}

KcStatus Plugin::read(DWORD offset, DWORD wanted) {
  constexpr uint8_t UNTOUCHED = 0xFD;  // not in the pattern
  data.assign(wanted + 1, UNTOUCHED);
  ReaderReadInfo info = {.offset = offset, .count = wanted, .data = data.data()};
  const KcStatus status = call(READER_OP_FILE_READ, info);
  count = info.count;
  EXPECT_EQ(data.at(count), UNTOUCHED);
  data.resize(count);
  return status;
}

KcStatus Plugin::write(DWORD offset, Bytes written) {
  ReaderWriteInfo info = {
      .offset = offset, .count = static_cast<DWORD>(written.size()), .data = written.data()};
  const KcStatus status = call(READER_OP_FILE_WRITE, info);
  count = info.count;
  return status;
}

void Plugin::start() const {
  copy_bytes(card_file(reader.card(), 1), pattern(100));
  if (login() != KC_OK || open(1) != KC_OK) throw std::runtime_error("cannot open the card's file");
  reader.expect();
}

void Plugin::on_failure(std::function<bool()> again) {
  again_ = std::move(again);
  const ReaderRetryProc procedure = [](void* argument, KcStatus status) -> DWORD {
    auto& self = *static_cast<Plugin*>(argument);
    self.heard.push_back(status);
    return status == SCARD_RETRY_RELEASE || !self.again_();
  };
  call(READER_OP_RETRY_PROC_SET, ReaderRetryInfo{.argument = this, .procedure = procedure});
}
