// gempcplug.dll from outside: its exports and resources, the checks in front of its operations, and the life
// of a context.
#include <algorithm>

#include "reader/context.h"
#include "support/app_paths.h"
#include "support/outside_library.h"
#include "tests/reader/plugin.h"
#include "tests/support/machine.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::span<const ReaderOpEntry> entries() {
  return {plugin_descriptor().entries, plugin_descriptor().entry_count};
}

KcStatus call_raw(DWORD id, void* context, void* info) {
  return std::ranges::find(entries(), id, &ReaderOpEntry::id)
      ->handler(static_cast<ReaderContext*>(context), info);
}

TEST(Descriptor, IsTheOneReadersTableOfOperations) {
  decltype(&reader_get_handle) get_handle = nullptr;
  decltype(&gempc4xx_reader_get_handle) get_own_handle = nullptr;
  ASSERT_TRUE(extlib_bind(plugin_module(), "reader_get_handle", get_handle));
  ASSERT_TRUE(extlib_bind(plugin_module(), "gempc4xx_reader_get_handle", get_own_handle));
  EXPECT_EQ(get_handle(0), get_own_handle());
  EXPECT_EQ(get_handle(1), nullptr);

  std::vector<DWORD> ids;
  for (const ReaderOpEntry& entry : entries()) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<DWORD>{0x0005, 0x0006, 0x0007, 0x000C, 0x0102, 0x0103, 0x1000, 0x1001,
                                     0x1104, 0x1106, 0x1107, 0x1108, 0x2001, 0x2002, 0x2003, 0x3000,
                                     0x3003, 0x3004, 0x3006, 0x3007, 0x3008, 0x4000, 0x4001, 0x4002}));
}

TEST(Descriptor, EveryOperationRefusesABadBlockOrContext) {
  Plugin plugin(CardModel::RIC);
  plugin.start();
  const GuardedBytes size_alone(from_hex("FF 00 00 00"));
  void* const inaccessible = size_alone.bytes().data() + 4;
  const std::vector<DWORD> needs_no_context = {0x0005, 0x000C, 0x0102, 0x0103, 0x1000, 0x1104};
  const std::vector<DWORD> needs_the_size_alone = {0x0007, 0x1001, 0x1108, 0x3004};

  for (const ReaderOpEntry& entry : entries()) {
    SCOPED_TRACE(entry.id);
    alignas(void*) DWORD block[16] = {3};
    EXPECT_EQ(entry.handler(plugin.context, block), KC_E_INVALID_PARAMETER);
    EXPECT_EQ(entry.handler(plugin.context, nullptr), KC_E_INVALID_PARAMETER);
    if (!std::ranges::count(needs_the_size_alone, entry.id)) {
      EXPECT_EQ(entry.handler(plugin.context, size_alone.bytes().data()), KC_E_INVALID_PARAMETER);
    }
    if (!std::ranges::count(needs_no_context, entry.id)) {
      block[0] = sizeof block;
      EXPECT_EQ(call_raw(entry.id, inaccessible, block), KC_E_INVALID_PARAMETER);
      EXPECT_LT(block[0], sizeof block);
    }
  }
  for (const DWORD id : {0x0007, 0x1001, 0x2003, 0x3004}) {
    alignas(void*) DWORD block[4] = {sizeof block};
    EXPECT_EQ(call_raw(id, nullptr, block), KC_OK) << id;
  }

  const auto nowhere = static_cast<BYTE*>(inaccessible);
  EXPECT_EQ(plugin.call(READER_OP_FILE_READ, ReaderReadInfo{.count = 2, .data = nowhere - 1}), 0x1003u);
  EXPECT_EQ(plugin.call(READER_OP_FILE_WRITE, ReaderWriteInfo{.count = 2, .data = nowhere - 1}), 0x1003u);
  EXPECT_EQ(plugin.call(READER_OP_FLAGS, ReaderFlagsInfo{.bit_count = 1, .bits = nowhere}), 0x1003u);
  EXPECT_EQ(plugin.change_pin(static_cast<char*>(inaccessible)), 0x1003u);
  EXPECT_EQ(plugin.call(READER_OP_UNIQUE_GET,
                        ReaderUniqueInfo{.length = 2, .text = static_cast<char*>(inaccessible) - 2}),
            0x1003u);
  EXPECT_THAT(plugin.reader.commands(), IsEmpty());
}

TEST(Descriptor, OperationsOutOfTurnAreRefusedBeforeAnyCommand) {
  Plugin plugin(CardModel::MPCOS_WORDS);
  const DWORD flags = READ_AND_WRITE;
  const auto truncate = [&] { return plugin.call(READER_OP_FILE_TRUNC, ReaderTruncInfo{}); };
  const auto expect_refused = [&](const std::vector<KcStatus>& statuses) {
    EXPECT_THAT(statuses, testing::Each(KC_E_INVALID_PARAMETER));
    EXPECT_THAT(plugin.reader.commands(), IsEmpty());
  };

  expect_refused({plugin.login("123456789"), plugin.call(READER_OP_LOGIN, ReaderLoginInfo{.type = 2}),
                  plugin.reset_pin("123456789"), plugin.change_pin("1"), plugin.open(1), plugin.length(1),
                  plugin.call(READER_OP_UNIQUE_GET, ReaderUniqueInfo{}),
                  plugin.call(READER_OP_PORT_GET, ReaderPortInfo{})});
  EXPECT_EQ(plugin.same_media(), KC_OK);

  ASSERT_EQ(plugin.login(), KC_OK);
  plugin.reader.expect();
  expect_refused({plugin.login(), plugin.change_pin("123456789"), plugin.open(0), plugin.length(0),
                  plugin.call(READER_OP_FILE_OPEN, ReaderFileOpenInfo{0, 4, &flags, {}, 1}),
                  plugin.call(READER_OP_FILE_OPEN, ReaderFileOpenInfo{0, 5, nullptr, {}, 1}),
                  plugin.read(0, 1), plugin.write(0, pattern(1)), truncate()});

  ASSERT_EQ(plugin.open(1, 0x1 | 0x4), KC_OK);
  plugin.reader.expect();
  expect_refused({plugin.open(2), plugin.write(0, pattern(1)), truncate()});

  plugin.close();
  ASSERT_EQ(plugin.open(1, 0x2), KC_OK);
  plugin.reader.expect();
  expect_refused({plugin.read(0, 1)});
}

TEST(Descriptor, TellsItsFlagsAndWhatALoginTakes) {
  const Plugin plugin(CardModel::RIC);
  const std::tuple<DWORD, DWORD, const char*, DWORD> cases[] = {
      {0, 32, "80 EE EE", 1}, {1, 32, "72 40 EE", 11}, {1, 3, "72 EE EE", 11}, {1, 0, "EE EE EE", 11}};
  for (const auto& [group, room, expected, count] : cases) {
    ByteVector bits(3, 0xEE);
    ReaderFlagsInfo info = {.group = group, .bit_count = room, .bits = bits.data()};
    EXPECT_EQ(plugin.call(READER_OP_FLAGS, info), KC_OK);
    EXPECT_EQ(bits, from_hex(expected));
    EXPECT_EQ(info.bit_count, count);
  }
  EXPECT_EQ(plugin.call(READER_OP_FLAGS, ReaderFlagsInfo{.group = 2}), KC_E_INVALID_PARAMETER);

  ReaderLoginTypeInfo type = {};
  EXPECT_EQ(plugin.call(READER_OP_LOGIN_INFO_TYPE, type), KC_OK);
  EXPECT_EQ(type.type, 1u);
  for (const DWORD asked : {0, 1, 2, 3}) {
    ReaderLoginLengthInfo length = {.type = asked};
    plugin.call(READER_OP_LOGIN_INFO_LENGTH, length);
    EXPECT_EQ(length.length, asked == 1 || asked == 2 ? 8u : 0u);
  }
}

std::wstring string_in(HMODULE module, WORD language, unsigned id) {
  const HRSRC block = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
  auto entry = static_cast<const wchar_t*>(LockResource(LoadResource(module, block)));
  if (!entry) return {};
  for (unsigned skipped = 0; skipped < id % 16; ++skipped) entry += 1 + *entry;
  return {entry + 1, *entry};
}

TEST(Descriptor, LeadsToStringsInTwoLanguagesAndAnIcon) {
  ReaderInstanceInfo info = {};
  ASSERT_EQ(reader_call(plugin_descriptor(), READER_OP_INSTANCE, nullptr, info), KC_OK);
  ASSERT_EQ(info.instance, plugin_module());
  for (const unsigned id : {4096, 4097, 4098, 4099, 4864, 4865}) {
    EXPECT_NE(string_in(info.instance, 1033, id), L"") << id;
    EXPECT_NE(string_in(info.instance, 1049, id), L"") << id;
  }
  EXPECT_EQ(string_in(info.instance, 1033, 4865), L"pin-code");
  EXPECT_EQ(string_in(info.instance, 1049, 4865), L"Пин-код");
  EXPECT_NE(LoadIconA(info.instance, MAKEINTRESOURCEA(4096)), nullptr);
}

TEST(SetUp, LoadsAndReleasesItsLibrariesInStep) {
  const auto loaded = [] { return !!GetModuleHandleA("w32gcr40.dll") + !!GetModuleHandleA("kcsupport.dll"); };
  const auto init = [](ReaderInitInfo& info) {
    info.size = offsetof(ReaderInitInfo, optional);
    return call_raw(READER_OP_INIT, nullptr, &info);
  };
  const auto end = [](ReaderOp id, const ReaderInitInfo& info) {
    EXPECT_EQ(reader_call(plugin_descriptor(), id, info.context, ReaderEmptyInfo{}), KC_OK);
  };

  ReaderInitInfo first = {}, second = {};
  apppath_delete_key("kcsupport.dll");
  EXPECT_EQ(init(first), KC_E_NO_LIBRARY);
  register_app_path("kcsupport.dll");
  apppath_set_default("w32gcr40.dll", built_file("kcsupport.dll").c_str());  // has none of the names
  EXPECT_EQ(init(first), KC_E_NO_DRIVER);
  apppath_delete_key("w32gcr40.dll");  // from here on it is found by its bare name
  EXPECT_EQ(call_raw(READER_OP_INIT, nullptr, nullptr), KC_E_INVALID_PARAMETER);
  EXPECT_EQ(loaded(), 0);

  ASSERT_EQ(init(first), KC_OK);
  ASSERT_EQ(init(second), KC_OK);
  EXPECT_EQ(first.size, sizeof first);
  end(READER_OP_DONE, first);
  end(READER_OP_DONE, first);
  EXPECT_EQ(loaded(), 2);
  end(READER_OP_DONE, second);
  EXPECT_EQ(loaded(), 0);
  EXPECT_EQ(reader_call(plugin_descriptor(), READER_OP_PORT_TEST, nullptr, ReaderPortInfo{.port = PORT}),
            KC_E_DEVICE);
  end(READER_OP_CONTEXT_FREE, first);
  end(READER_OP_CONTEXT_FREE, second);
}

TEST(Ports, AreTriedThreeTimes) {
  const Plugin plugin(CardModel::RIC);
  const auto test = [&](DWORD port, int failing) {
    plugin.reader->failing_opens = failing;
    return reader_call(plugin_descriptor(), READER_OP_PORT_TEST, nullptr, ReaderPortInfo{.port = port});
  };
  EXPECT_EQ(test(PORT, 2), KC_OK);
  EXPECT_EQ(test(PORT, 3), KC_E_DEVICE);
  EXPECT_EQ(test(PORT - 1, 0), KC_E_DEVICE);

  ASSERT_EQ(plugin.login(), KC_OK);
  ReaderPortInfo info = {};
  EXPECT_EQ(plugin.call(READER_OP_PORT_GET, info), KC_OK);
  EXPECT_EQ(info.port, PORT);
}

TEST(Context, GivesTheCardsIdentifierAsText) {
  using namespace std::string_literals;
  const std::tuple<CardModel, DWORD, std::string, DWORD> cases[] = {
      {CardModel::RIC, 0, ".", 12},
      {CardModel::RIC, 3, "RIC\0"s, 12},
      {CardModel::RIC, 15, "RIC:0102A0FF\0..\0"s, 12},
      {CardModel::MPCOS_WORDS, 26, "MPCOS-EMV:0102A0FF10203040\0"s, 26}};
  for (const auto& [model, capacity, expected, length] : cases) {
    const Plugin plugin(model);
    ASSERT_EQ(plugin.login(), KC_OK);
    const GuardedBytes buffer(ByteVector(capacity + 1, '.'));
    ReaderUniqueInfo info = {.length = capacity, .text = reinterpret_cast<char*>(buffer.bytes().data())};
    EXPECT_EQ(plugin.call(READER_OP_UNIQUE_GET, info), KC_OK);
    EXPECT_EQ(std::string(info.text, capacity + 1), expected);
    EXPECT_EQ(info.length, length);
  }
}

TEST(Context, ACopyOutlivesItsSourceAndTakesTheRetryProcedure) {
  Plugin plugin(CardModel::MPCOS_WORDS);
  plugin.start();
  plugin.on_failure([] { return false; });
  ReaderContextInfo copy = {};
  ASSERT_EQ(plugin.call(READER_OP_CONTEXT_DUP, copy), KC_OK);
  EXPECT_EQ(plugin.call(READER_OP_CONTEXT_FREE, ReaderEmptyInfo{}), KC_OK);
  EXPECT_THAT(plugin.heard, IsEmpty());

  plugin.context = copy.context;
  plugin.reader.insert(0);  // restoring the card takes the type, the ATR, the identifier and the PIN
  EXPECT_EQ(plugin.read(0, 100), KC_OK);
  EXPECT_EQ(plugin.data, pattern(100));
  ReaderRetryInfo retry = {};
  EXPECT_EQ(plugin.call(READER_OP_RETRY_PROC_GET, retry), KC_OK);
  EXPECT_EQ(retry.argument, &plugin);

  ASSERT_EQ(plugin.call(READER_OP_CONTEXT_DUP, copy), KC_OK);
  reader_call(plugin_descriptor(), READER_OP_CONTEXT_FREE, copy.context, ReaderEmptyInfo{});
  EXPECT_THAT(plugin.heard, ElementsAre(0x30FF));
}

TEST(Context, KeepsNothingOfACardThatItIsNotLoggedInTo) {
  const Plugin plugin(CardModel::MPCOS_BYTES);
  const auto is_bare = [&context = *plugin.context] {
    return !context.atr && !context.unique && !context.card_type && context.pin == Pin{};
  };
  EXPECT_EQ(plugin.login("1"), KC_E_WRONG_PASSWORD);
  EXPECT_TRUE(is_bare());
  EXPECT_EQ(plugin.reset_pin("1"), KC_E_WRONG_PASSWORD);
  EXPECT_TRUE(is_bare());
  plugin.start();
  EXPECT_FALSE(is_bare());
  plugin.logout();
  EXPECT_TRUE(is_bare());

  plugin.reader.card().atr[3] = 0;
  EXPECT_EQ(plugin.login(), KC_E_INVALID_MEDIA);
  EXPECT_TRUE(is_bare());
}

}  // namespace
