// What the plug-in sends to the cards, byte for byte, and what it makes of their answers.
#include "companions/common/locations.h"
#include "support/registry.h"
#include "tests/reader/plugin.h"
#include "tests/support/machine.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

ON_EVERY_CARD(CardCommands);

const std::string VERIFY = "00 20 00 00 08 31 32 33 34 35 36 37 38";
const std::string RIC_SELECT_PIN_FILE = "00 A4 00 04 02 00 01";
const Commands RIC_LOGIN = {"00 CA 01 00 04", RIC_SELECT_PIN_FILE, VERIFY};
const Commands MPCOS_LOGIN = {"80 C0 02 A1 08", "00 A4 04 00 05 4E 56 43 53 50", "00 C0 00 00 15", VERIFY};
const Commands RIC_SELECT_1 = {"00 A4 00 04 02 0B 01", "00 C0 00 00 09"};
const Commands MPCOS_SELECT_1 = {"00 A4 02 00 02 3D 02", "00 C0 00 00 15"};

Commands operator+(Commands front, const Commands& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The five bytes in front of each command's data.
Commands heads(Commands commands) {
  for (std::string& command : commands) command.resize(14);
  return commands;
}

TEST_P(CardCommands, ASessionFromLoginToPinChange) {
  const Commands login = ric() ? RIC_LOGIN : MPCOS_LOGIN;
  const Commands select_1 = ric() ? RIC_SELECT_1 : MPCOS_SELECT_1;
  const Commands select_3 = ric() ? Commands{"00 A4 00 04 02 0B 03", "00 C0 00 00 0A"}
                                  : Commands{"00 A4 02 00 02 3D 04", "00 C0 00 00 15"};
  const Commands change = ric() ? Commands{RIC_SELECT_PIN_FILE, "00 DC 00 00 08 39 30 31 30 35 32 38 36"}
                                : Commands{"80 24 00 00 08 12 34 56 78 90 10 52 86"};
  Plugin plugin(GetParam());

  ASSERT_EQ(plugin.login(), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), login);
  EXPECT_EQ(plugin.length(3), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), select_3);
  ASSERT_EQ(plugin.open(1), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), select_1);

  EXPECT_EQ(plugin.length(1), KC_OK);
  EXPECT_EQ(plugin.count, 100u);
  EXPECT_EQ(plugin.call(READER_OP_FILE_TRUNC, ReaderTruncInfo{.length = 10}), KC_OK);
  EXPECT_THAT(plugin.reader.commands(), IsEmpty());
  EXPECT_EQ(plugin.length(3), KC_OK);
  EXPECT_EQ(plugin.count, 2000u);
  EXPECT_EQ(plugin.reader.commands(), select_3 + select_1);

  EXPECT_EQ(plugin.same_media(), KC_OK);
  EXPECT_THAT(plugin.reader.commands(), ElementsAre(login[0]));
  plugin.reader.insert(0);
  EXPECT_EQ(plugin.same_media(), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), Commands{login[0]} + login + select_1);

  EXPECT_EQ(plugin.change_pin("901"), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), change + select_1);
  plugin.reader.insert(0);
  EXPECT_EQ(plugin.read(0, 1), KC_OK) << "the card is restored with the new PIN";
}

TEST_P(CardCommands, TransfersAreSplitAtBlocksAndAtTheLimit) {
  const bool words = GetParam() == CardModel::MPCOS_WORDS;
  Plugin plugin(GetParam());
  plugin.start();

  EXPECT_EQ(plugin.read(0, 100), KC_OK);
  EXPECT_EQ(plugin.reader.commands(), words
                                          ? Commands({"00 B0 00 00 2C", "00 B0 00 0B 2C", "00 B0 00 16 0C"})
                                          : Commands({"00 B0 00 00 2C", "00 B0 00 2C 2C", "00 B0 00 58 0C"}));
  EXPECT_EQ(plugin.read(6, 3), KC_OK);
  EXPECT_EQ(plugin.reader.commands(),
            words ? Commands({"00 B0 00 01 04", "00 B0 00 02 01"}) : Commands({"00 B0 00 06 03"}));
  EXPECT_EQ(plugin.write(6, from_hex("AA BB CC")), KC_OK);
  EXPECT_EQ(plugin.reader.commands(),
            words ? Commands({"00 B0 00 01 02", "00 D6 00 01 04 04 05 AA BB", "00 D6 00 02 01 CC"})
                  : Commands({"00 D6 00 06 03 AA BB CC"}));

  plugin.close();
  ASSERT_EQ(plugin.open(3), KC_OK);
  plugin.reader.expect();
  EXPECT_EQ(plugin.write(0x4F8, pattern(50)), KC_OK);
  EXPECT_EQ(heads(plugin.reader.commands()), words ? Commands({"00 D6 01 3E 2C", "00 D6 01 49 06"})
                                                   : Commands({"00 D6 04 F8 2C", "00 D6 05 24 06"}));
}

TEST_P(CardCommands, FileNumbersEndAt254) {
  Plugin plugin(GetParam());
  ASSERT_EQ(plugin.login(), KC_OK);
  plugin.reader.expect();
  EXPECT_EQ(plugin.open(254), KC_E_NO_FILE);
  EXPECT_EQ(plugin.open(255), KC_E_NO_FILE);
  EXPECT_EQ(plugin.open(0x101), KC_E_NO_FILE);
  EXPECT_THAT(plugin.reader.commands(), ElementsAre(ric() ? "00 A4 00 04 02 0B FE" : "00 A4 02 00 02 3D FF"));
}

TEST_P(CardCommands, ALoggedInContextResetsThePinByChangingIt) {
  Plugin plugin(GetParam());
  plugin.start();
  EXPECT_EQ(plugin.reset_pin(nullptr), KC_OK);
  EXPECT_EQ(plugin.reader.commands(),
            ric() ? Commands({RIC_SELECT_PIN_FILE, "00 DC 00 00 08 37 33 39 30 35 32 38 36"}) + RIC_SELECT_1
                  : Commands{"80 24 00 00 08 12 34 56 78 73 90 52 86"} + MPCOS_SELECT_1);
  plugin.reader.insert(0);
  EXPECT_EQ(plugin.read(0, 1), KC_OK);
}

TEST_P(CardCommands, ABlockedCardIsUnblockedIfItsTypeCanBe) {
  Plugin plugin(GetParam());
  plugin.on_failure([] { return false; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plugin.login("1"), KC_E_WRONG_PASSWORD);
  EXPECT_EQ(plugin.login(), KC_E_WRONG_PASSWORD);
  plugin.reader.expect();

  if (ric()) {
    EXPECT_EQ(plugin.reset_pin(CARD_UNBLOCKING_CODE), KC_E_NOT_SUPPORTED);
    EXPECT_THAT(plugin.reader.commands(), IsEmpty());
    EXPECT_THAT(plugin.heard, ElementsAre(KC_E_NOT_SUPPORTED));
    return;
  }
  EXPECT_EQ(plugin.reset_pin("11111111"), KC_E_WRONG_PASSWORD);
  plugin.reader.expect();
  EXPECT_EQ(plugin.reset_pin(CARD_UNBLOCKING_CODE), KC_OK);
  EXPECT_THAT(plugin.reader.commands(), ElementsAre(MPCOS_LOGIN[0], MPCOS_LOGIN[1], MPCOS_LOGIN[2],
                                                    "80 24 01 00 08 99 88 77 66 73 90 52 86"));
  EXPECT_EQ(plugin.reader->channels, 0u);
  EXPECT_EQ(plugin.call(READER_OP_LOGIN, ReaderLoginInfo{.type = 0, .port = PORT, .pin = "ignored"}), KC_OK);
  EXPECT_THAT(plugin.heard, IsEmpty());
}

TEST(DefaultPin, IsASettingOfEightDigits) {
  const ScratchKey settings(HKEY_LOCAL_MACHINE, std::string(SUPPORT_REGISTRY_KEY) + R"(\CONFIG\GemPC4xx)");
  Plugin plugin(CardModel::RIC);
  for (const char* unusable : {"1234567", "123456789", "1234567x"}) {
    registry_set_text(settings.get(), "DefaultPin", unusable);
    EXPECT_EQ(plugin.login(nullptr), KC_E_INVALID_PARAMETER) << unusable;
  }
  EXPECT_THAT(plugin.reader.commands(), IsEmpty());
  registry_set_text(settings.get(), "DefaultPin", "00045678");
  EXPECT_EQ(plugin.login("123"), KC_OK);
}

// The commands of a login, an opening, a read and a PIN change are counted through.
KcStatus run_session(Plugin& plugin) {
  KcStatus status = plugin.login();
  if (status == KC_OK) status = plugin.open(1);
  if (status == KC_OK) status = plugin.read(0, 4);
  if (status == KC_OK) status = plugin.change_pin("1");
  return status;
}

TEST(CardAnswers, BecomeTheirStatuses) {
  constexpr CardModel RIC = CardModel::RIC, MPCOS = CardModel::MPCOS_BYTES;
  const std::string record = "85 10 00 00 3D 00 00 00 00 64 00 00 00 00 00 00 00 00";
  const struct {
    CardModel model;
    unsigned command;
    std::string answer;
    KcStatus status;
  } cases[] = {
      {RIC, 1, "01 02 03 90 00", KC_E_INVALID_MEDIA},  // the identifier
      {RIC, 1, "01 02 03 04 05 90 00", KC_E_INVALID_MEDIA},
      {RIC, 1, "01 02 03 04 61 01", KC_E_INVALID_MEDIA},
      {RIC, 2, "6A 82", KC_E_INVALID_MEDIA},  // the PIN file
      {RIC, 3, "63 C2", KC_E_WRONG_PASSWORD},
      {RIC, 3, "69 83", KC_E_WRONG_PASSWORD},
      {RIC, 3, "63 00", KC_E_INVALID_MEDIA},
      {RIC, 4, "90 00", KC_E_INVALID_MEDIA},  // the file
      {RIC, 4, "61 00", KC_E_INVALID_MEDIA},
      {RIC, 4, "6A 82", KC_E_NO_FILE},
      {RIC, 5, "62 02 80 00 90 00", KC_E_INVALID_MEDIA},  // its size
      {RIC, 5, "62 03 80 01 03 90 00", KC_E_END_OF_FILE},
      {RIC, 5, "62 03 80 01 64 62 82", KC_E_INVALID_MEDIA},
      {RIC, 6, "00 01 02 90 00", KC_E_INVALID_MEDIA},  // the read
      {RIC, 6, "00 01 02 03 04 90 00", KC_E_INVALID_MEDIA},
      {RIC, 6, "00 01 02 03 62 82", KC_E_INVALID_MEDIA},
      {RIC, 7, "6A 82", KC_E_INVALID_MEDIA},  // the change
      {RIC, 8, "63 C1", KC_E_INVALID_MEDIA},
      {MPCOS, 1, "01 02 03 04 05 06 07 08 61 05", KC_OK},  // the identifier
      {MPCOS, 1, "01 02 03 04 05 06 07 90 00", KC_E_INVALID_MEDIA},
      {MPCOS, 2, "6A 82", KC_E_INVALID_MEDIA},  // the application
      {MPCOS, 3, record + "90 00", KC_OK},
      {MPCOS, 3, "85 10 00 00 3D 90 00", KC_E_INVALID_MEDIA},
      {MPCOS, 3, "85 03 00 00 3D 90 00", KC_E_INVALID_MEDIA},
      {MPCOS, 3, "85 10 00 00 FF" + record.substr(14) + "90 00", KC_E_NO_LIBRARY},
      {MPCOS, 5, "6A 82", KC_E_NO_FILE},         // the file
      {MPCOS, 8, "63 C2", KC_E_WRONG_PASSWORD},  // the change
  };
  for (const auto& [model, command, answer, status] : cases) {
    Plugin plugin(model);
    plugin.reader.expect({card_answers(command, answer)});
    EXPECT_EQ(run_session(plugin), status) << "command " << command << ": " << answer;
  }
}

TEST(DriverResults, BecomeTheirStatuses) {
  const std::pair<int16_t, KcStatus> cases[] = {{-1, 0x3001}, {-2, 0x3000},  {-3, 0x3000},    {-4, 0x3000},
                                                {-6, 0x3000}, {-10, 0x3000}, {-7, 0x3002},    {-420, 0x1001},
                                                {-5, KC_OK},  {-503, KC_OK}, {-32768, 0x3002}};
  Plugin plugin(CardModel::RIC);
  plugin.start();
  for (const auto& [result, status] : cases) {
    plugin.reader.expect({{.kind = MishapKind::DRIVER_ERROR, .command = 1, .result = result}});
    EXPECT_EQ(plugin.read(0, 1), status) << result;
    EXPECT_EQ(plugin.reader->power_ups, status == KC_OK ? 1u : 0u) << result;
  }
}

ON_EVERY_CARD(CardFiles);

TEST_P(CardFiles, ActLikeAnArrayAtEveryOffsetAndLength) {
  constexpr DWORD SIZE = 94;  // more than two commands carry, and no multiple of the word
  Plugin plugin(GetParam());
  plugin.reader.card().files[0].size = SIZE;
  ASSERT_EQ(plugin.login(), KC_OK);
  ASSERT_EQ(plugin.open(1), KC_OK);

  ByteVector array(SIZE);
  const ByteVector source = pattern(400);
  for (DWORD offset = 0; offset <= SIZE + 2; ++offset) {
    for (DWORD length = 0; offset + length <= SIZE + 5; ++length) {
      const DWORD start = std::min(offset, SIZE);
      const DWORD fits = std::min(length, SIZE - start);
      const Bytes written = Bytes(source).subspan((offset * 7 + length * 3) % 150, length);
      copy_bytes(MutableBytes(array).subspan(start), written.first(fits));

      const KcStatus cut = fits < length ? KC_E_INVALID_PARAMETER : KC_OK;
      ASSERT_EQ(plugin.write(offset, written), offset > SIZE ? KC_E_END_OF_FILE : cut)
          << offset << "+" << length;
      ASSERT_EQ(plugin.count, fits);
      ASSERT_EQ(to_vector(card_file(plugin.reader.card(), 1)), array) << offset << "+" << length;

      ASSERT_EQ(plugin.read(offset, length), offset < SIZE && fits < length ? KC_E_END_OF_FILE : KC_OK);
      ASSERT_EQ(plugin.data, to_vector(Bytes(array).subspan(start, fits))) << offset << "+" << length;
    }
  }

  plugin.reader.expect();
  EXPECT_EQ(plugin.write(0xFFFFFFFE, pattern(4)), KC_E_END_OF_FILE);
  EXPECT_EQ(plugin.read(0xFFFFFFFE, 4), KC_OK);
  EXPECT_THAT(plugin.data, IsEmpty());
  EXPECT_THAT(plugin.reader.commands(), IsEmpty());
}

TEST(CardFileOfUnknownLength, CanBeOpenedButNotMeasured) {
  Plugin plugin(CardModel::RIC);
  plugin.reader.card().files[1].hides_size = true;
  plugin.start();
  EXPECT_EQ(plugin.length(2), KC_E_NOT_SUPPORTED);
  EXPECT_EQ(plugin.length(9), KC_E_NO_FILE);
  EXPECT_EQ(plugin.read(0, 100), KC_OK);
  EXPECT_EQ(plugin.data, pattern(100));

  plugin.close();
  ASSERT_EQ(plugin.open(2), KC_OK);
  EXPECT_EQ(plugin.length(2), KC_OK);
  EXPECT_EQ(plugin.count, 0xFFFFu);
}

}  // namespace
