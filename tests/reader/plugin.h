// A context of gempcplug.dll with the simulated reader behind it, used as the carrier library would.
#pragma once

#include <functional>

#include <gmock/gmock.h>

#include "reader/reader_interface.h"
#include "tests/support/card_reader.h"

using Commands = std::vector<std::string>;

constexpr DWORD PORT = 17;  // COM2
constexpr DWORD READ_AND_WRITE = 3;

HMODULE plugin_module();
const ReaderDescriptor& plugin_descriptor();

class Plugin {
 public:
  explicit Plugin(CardModel model);
  Plugin(const Plugin&) = delete;
  // Fails the test if a channel stays open, or if the reader or a card has had anything to complain of.
  ~Plugin();

  template <class Info>
  KcStatus call(ReaderOp id, Info&& info) const {
    return reader_call(plugin_descriptor(), id, context, info);
  }

  KcStatus login(const char* pin = CARD_PIN) const;
  KcStatus logout() const { return call(READER_OP_LOGOUT, ReaderContextInfo{}); }
  KcStatus change_pin(const char* pin) const;
  KcStatus reset_pin(const char* code) const;
  KcStatus same_media() const { return call(READER_OP_SAME_MEDIA, ReaderEmptyInfo{}); }

  KcStatus open(DWORD number, DWORD flags = READ_AND_WRITE) const;
  KcStatus close() const { return call(READER_OP_FILE_CLOSE, ReaderEmptyInfo{}); }
  KcStatus length(DWORD number);                // into `count`
  KcStatus read(DWORD offset, DWORD wanted);    // into `data` and `count`
  KcStatus write(DWORD offset, Bytes written);  // into `count`

  // Logs in, opens file 1 with 100 bytes of the pattern in it, and forgets the commands that took.
  void start() const;

  // Sets a retry procedure that notes what it hears in `heard`, and has another try while `again` says so.
  void on_failure(std::function<bool()> again);

  CardReader reader;
  ReaderContext* context = nullptr;
  ByteVector data;
  DWORD count = 0;
  std::vector<KcStatus> heard;

 private:
  std::function<bool()> again_;
};

// For tests that run on each model of card.
class OnEveryCard : public testing::TestWithParam<CardModel> {
 protected:
  bool ric() const { return GetParam() == CardModel::RIC; }
};

#define ON_EVERY_CARD(Suite) \
  using Suite = OnEveryCard; \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(ALL_CARD_MODELS), testing::PrintToStringParamName())
