// Cards that are reset, pulled, swapped or plain mad in the middle of an operation.
#include "tests/reader/plugin.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

ON_EVERY_CARD(Recovery);

const ByteVector NEW_BYTES(60, 0xEE);
constexpr char NEW_PIN[] = "87654321";

// An operation on a started plug-in, and what must hold once it has succeeded.
struct Operation {
  const char* name;
  KcStatus (*run)(Plugin&);
  bool (*took_effect)(Plugin&);
};

ByteVector file_after_write() {
  ByteVector bytes = pattern(100);
  copy_bytes(MutableBytes(bytes).subspan(5), NEW_BYTES);
  return bytes;
}

const Operation OPERATIONS[] = {
    {"read", [](Plugin& p) { return p.read(1, 99); },
     [](Plugin& p) { return ByteVector{0} + p.data == pattern(100); }},
    {"write", [](Plugin& p) { return p.write(5, NEW_BYTES); },
     [](Plugin& p) { return to_vector(card_file(p.reader.card(), 1)) == file_after_write(); }},
    {"length", [](Plugin& p) { return p.length(3); }, [](Plugin& p) { return p.count == 2000; }},
    {"PIN change", [](Plugin& p) { return p.change_pin(NEW_PIN); },
     [](Plugin& p) { return p.reader.card().pin == card_secret(NEW_PIN); }},
};

// Calls `void check(Plugin&, const Operation&)` with the mishap waiting at each command of each operation.
template <class Check>
void at_every_command(CardModel model, MishapKind kind, Check check) {
  for (const Operation& operation : OPERATIONS) {
    unsigned commands = 0;
    {
      Plugin undisturbed(model);
      undisturbed.start();
      ASSERT_EQ(operation.run(undisturbed), KC_OK);
      commands = undisturbed.reader->commands;
      ASSERT_GT(commands, 1u);
    }
    for (unsigned command = 1; command <= commands; ++command) {
      SCOPED_TRACE(testing::Message() << operation.name << ", command " << command);
      Plugin plugin(model);
      plugin.start();
      plugin.reader.expect({{kind, command}});
      check(plugin, operation);
    }
  }
}

// The open file is still the one that writes go to.
void expect_file_1_open(Plugin& plugin) {
  EXPECT_EQ(plugin.write(0, from_hex("77")), KC_OK);
  EXPECT_EQ(card_file(plugin.reader.card(), 1)[0], 0x77);
}

TEST_P(Recovery, AResetAtAnyCommandGoesUnnoticed) {
  for (const MishapKind kind : {MishapKind::RESET, MishapKind::RESET_LATE}) {
    at_every_command(GetParam(), kind, [&](Plugin& plugin, const Operation& operation) {
      plugin.on_failure([] { return false; });
      const KcStatus status = operation.run(plugin);
      EXPECT_TRUE(operation.took_effect(plugin));
      EXPECT_THAT(plugin.heard, IsEmpty());
      if (status == KC_OK) return expect_file_1_open(plugin);

      // The card has taken the new PIN without being able to say so, and refuses the old one.
      EXPECT_EQ(kind, MishapKind::RESET_LATE);
      EXPECT_EQ(status, KC_E_WRONG_PASSWORD);
      EXPECT_EQ(plugin.reader.card().pin_tries, 2);
      plugin.logout();
      EXPECT_EQ(plugin.login(NEW_PIN), KC_OK);
    });
  }
}

TEST_P(Recovery, AResetDuringLoginIsAMissingCard) {
  for (unsigned command = 1; command <= (ric() ? 3u : 4u); ++command) {
    Plugin plugin(GetParam());
    plugin.reader.expect({{MishapKind::RESET_LATE, command}});
    EXPECT_EQ(plugin.login(), KC_E_NO_MEDIA);
    EXPECT_EQ(plugin.reader->channels, 0u);

    plugin.reader.expect({{MishapKind::RESET, command}});
    plugin.on_failure([] { return true; });
    EXPECT_EQ(plugin.login(), KC_OK);
    EXPECT_THAT(plugin.heard, ElementsAre(KC_E_NO_MEDIA));
    EXPECT_EQ(plugin.open(1), KC_OK);
  }
}

TEST_P(Recovery, APulledCardIsAskedForAndTheOperationGoesOn) {
  at_every_command(GetParam(), MishapKind::PULL, [](Plugin& plugin, const Operation& operation) {
    plugin.on_failure([&] {
      plugin.reader.insert(0);
      return true;
    });
    const KcStatus status = operation.run(plugin);
    if (status == KC_OK) {
      EXPECT_TRUE(operation.took_effect(plugin));
    } else {  // on the way back to the open file, where nobody is asked
      EXPECT_EQ(status, KC_E_NO_MEDIA);
      EXPECT_STREQ(operation.name, "length");
      EXPECT_THAT(plugin.heard, IsEmpty());
      plugin.reader.insert(0);
    }
    expect_file_1_open(plugin);
  });
}

TEST_P(Recovery, ASwappedCardHearsNothingButTheQuestionWhoItIs) {
  at_every_command(GetParam(), MishapKind::SWAP, [](Plugin& plugin, const Operation& operation) {
    plugin.on_failure([&] { return plugin.heard.size() < 3; });
    const KcStatus status = operation.run(plugin);
    EXPECT_TRUE(status == KC_E_WRONG_MEDIA || (status == KC_OK && operation.took_effect(plugin))) << status;
    EXPECT_EQ(plugin.write(0, NEW_BYTES), KC_E_WRONG_MEDIA);
    EXPECT_EQ(plugin.same_media(), KC_E_WRONG_MEDIA);
    EXPECT_EQ(plugin.reader.other_card().commands, 0u);

    plugin.reader.insert(0);
    expect_file_1_open(plugin);
  });
}

TEST_P(Recovery, ACardWithTheSameIdentifierAndALongerAtrIsAnother) {
  Plugin plugin(GetParam());
  plugin.start();
  plugin.reader.other_card() = issue_card(GetParam());
  ++plugin.reader.other_card().atr_length;
  plugin.reader.insert(1);
  EXPECT_EQ(plugin.write(0, NEW_BYTES), KC_E_WRONG_MEDIA);
  EXPECT_EQ(plugin.reader->commands, 1u);
}

TEST_P(Recovery, APinThatTheCardNoLongerTakesCostsOneTryInAll) {
  for (const Operation& operation : OPERATIONS) {
    Plugin plugin(GetParam());
    plugin.start();
    plugin.on_failure([&] { return plugin.heard.size() < 5; });
    plugin.reader.card().pin = card_secret("00000000");
    plugin.reader.insert(0);
    EXPECT_EQ(operation.run(plugin), KC_E_WRONG_PASSWORD) << operation.name;

    plugin.reader.insert(0);
    EXPECT_EQ(operation.run(plugin), KC_E_INVALID_PARAMETER) << operation.name;
    EXPECT_EQ(plugin.same_media(), KC_OK);
    EXPECT_EQ(plugin.reader.card().pin_tries, 2) << operation.name;
    EXPECT_THAT(plugin.heard, IsEmpty());
  }
}

// Only an MPCOS-EMV card wants the old PIN with the new one.
TEST(PinChange, ARefusedOldPinIsNotSentAgain) {
  Plugin plugin(CardModel::MPCOS_WORDS);
  plugin.start();
  plugin.on_failure([&] { return plugin.heard.size() < 5; });
  plugin.reader.card().pin = card_secret("99999999");
  EXPECT_EQ(plugin.change_pin(NEW_PIN), KC_E_WRONG_PASSWORD);
  EXPECT_NE(plugin.change_pin(NEW_PIN), KC_OK);
  EXPECT_EQ(plugin.reader.card().pin_tries, 2);
}

// The card is left with another file selected, or with none, when the way back fails.
TEST_P(Recovery, AWriteNeverGoesToAFileThatWasSelectedInPassing) {
  at_every_command(GetParam(), MishapKind::ANSWER, [](Plugin& plugin, const Operation& operation) {
    operation.run(plugin);
    expect_file_1_open(plugin);
  });

  Plugin plugin(GetParam());
  plugin.start();
  plugin.reader.expect({{MishapKind::RESET, 1}, {.kind = MishapKind::ANSWER, .instruction = 0xC0}});
  EXPECT_EQ(plugin.write(0, NEW_BYTES), KC_E_INVALID_MEDIA);
  EXPECT_EQ(plugin.reader->session.channel, 0) << "a card that is half restored stays without power";
}

TEST_P(Recovery, EveryLoopHasAnEnd) {
  Plugin plugin(GetParam());
  plugin.start();
  plugin.on_failure([] { return false; });

  plugin.reader.expect({{MishapKind::PULL, 1}});
  EXPECT_EQ(plugin.read(0, 1), KC_E_NO_MEDIA);
  EXPECT_EQ(plugin.reader->power_ups, 3u);
  plugin.reader.insert(0);

  plugin.reader.expect({{MishapKind::RESET, 2}});  // while it is being restored
  EXPECT_EQ(plugin.read(0, 1), 0x3E01u);
  EXPECT_EQ(plugin.reader->power_ups, 1u);

  plugin.reader.expect({{.kind = MishapKind::RESET, .instruction = 0xD6}});
  EXPECT_EQ(plugin.write(0, NEW_BYTES), KC_E_DEVICE);
  EXPECT_THAT(plugin.heard, ElementsAre(KC_E_NO_MEDIA, 0x3E01, KC_E_DEVICE));

  plugin.on_failure([] { return true; });
  plugin.reader.expect({{MishapKind::RESET, 1}});
  EXPECT_EQ(plugin.length(9), KC_E_NO_FILE);

  ASSERT_EQ(plugin.same_media(), KC_OK);
  plugin.reader.expect({{MishapKind::PULL, 3}});  // on the way back to the open file
  EXPECT_EQ(plugin.length(3), KC_E_NO_MEDIA);
  EXPECT_EQ(plugin.reader->commands, 2u + 3u);
}

TEST_P(Recovery, RandomAnswersCauseNoFault) {
  unsigned logins = 0;
  Plugin plugin(GetParam());
  plugin.on_failure([&] { return plugin.heard.size() % 3 != 0; });
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    plugin.reader.card() = issue_card(GetParam());
    plugin.reader->noise = seed * 7919;
    if (plugin.login() == KC_OK) ++logins;
    plugin.open(1);
    for (const Operation& operation : OPERATIONS) operation.run(plugin);
    plugin.same_media();
    plugin.logout();
    plugin.reset_pin(CARD_UNBLOCKING_CODE);
    ASSERT_EQ(plugin.reader->channels, 0u) << seed;
  }
  EXPECT_GT(logins, 2000u);
  EXPECT_GT(plugin.heard.size(), 2000u);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
  plugin.reader->violations = 0;  // the card has been made to tell lies, and they were believed
}

}  // namespace
