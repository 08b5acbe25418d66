// Telling cards apart, and what the plug-in offers to card types other than its own.
#include "companions/common/locations.h"
#include "reader/operations.h"
#include "support/kcsupport.h"
#include "support/registry.h"
#include "tests/reader/plugin.h"
#include "tests/support/machine.h"

namespace {

using testing::ElementsAre;

TEST(Detectors, KnowTheirCardsAndStayInsideTheAtr) {
  constexpr DWORD ANOTHER_CARD = 0;
  const struct {
    CardTypeDetector detector;
    const char* atr;
    DWORD historical_offset;
    DWORD unit;
  } cases[] = {
      {ric_is, "3B 63 00 00 2E 63 0E", 4, 1},
      {ric_is, "3B 65 00 00 2E 63 0E 90 00", 4, 1},
      {ric_is, "3F 63 00 00 2E 63 0E", 4, ANOTHER_CARD},
      {ric_is, "3B 73 00 00 2E 63 0E", 4, ANOTHER_CARD},
      {ric_is, "3B 62 00 00 2E 63 0E", 4, ANOTHER_CARD},
      {ric_is, "3B 63 11 00 2E 63 0E", 4, ANOTHER_CARD},
      {ric_is, "3B 63 00 01 2E 63 0E", 4, ANOTHER_CARD},
      {ric_is, "3B 63 00 00 2E 63 0F", 4, ANOTHER_CARD},
      {ric_is, "3B 63 00 00 2E 63", 4, ANOTHER_CARD},
      {ric_is, "3B 63 00 00 2E 63 0E", 0xFFFFFFFE, ANOTHER_CARD},
      {mpcosemv_is, "3B 80 00 00 01 00 00 00 00 00 41", 1, 1},
      {mpcosemv_is, "3B 80 00 00 01 00 00 00 00 00 42", 1, 4},
      {mpcosemv_is, "3B 81 00 00 01 00 00 00 00 00 41", 1, ANOTHER_CARD},
      {mpcosemv_is, "3B 80 00 00 02 00 00 00 00 00 41", 1, ANOTHER_CARD},
      {mpcosemv_is, "3B 80 00 00 01 00 00 00 00 00", 1, ANOTHER_CARD},
      {mpcosemv_is, "3B 80 00 00 01 00 00 00 00 00 41", 0xFFFFFFF8, ANOTHER_CARD},
  };
  for (const auto& [detector, hex, historical_offset, unit] : cases) {
    const GuardedBytes atr(from_hex(hex));
    CardTypeDescriptor* type = nullptr;
    EXPECT_EQ(detector(nullptr, type, historical_offset, atr.bytes().size(), atr.bytes().data()),
              unit == ANOTHER_CARD ? KC_E_WRONG_MEDIA : KC_OK);
    EXPECT_EQ(type ? type->offset_unit : ANOTHER_CARD, unit) << hex;
    if (type) type->free(type);
  }
}

TEST(Detectors, AreGivenNoMoreOfAnAtrThanTheContextHasRoomFor) {
  const Plugin plugin(CardModel::RIC);
  plugin.reader.card().atr_length = 0x80000000;
  ASSERT_EQ(plugin.login(), KC_OK);
  EXPECT_EQ(plugin.context->atr_length, 36u);
}

TEST(Detectors, AreFoundThroughTheRegistrysCarrierTypes) {
  const ScratchKey types(HKEY_LOCAL_MACHINE, std::string(SUPPORT_REGISTRY_KEY) + R"(\CONFIG\KeyCarriers)");
  const std::string plugin_file = built_file("gempcplug.dll");
  const std::array<const char*, 3> carriers[] = {{"Absent", "SCARD", "absent.dll"},
                                                 {"MPCOSEMV", "FLOPPY", plugin_file.c_str()},
                                                 {"Nameless", "SCARD", plugin_file.c_str()},
                                                 {"RIC", "SCARD", plugin_file.c_str()}};
  for (const auto& [name, type, file] : carriers) {
    const RegistryKey key = registry_create(types.get(), name, KEY_SET_VALUE);
    registry_set_text(key.get(), "TYPE", type);
    registry_set_text(key.get(), "DLL", file);
  }

  register_app_path("kcsupport.dll");
  ASSERT_EQ(extlib_kcsupport_load(), KC_OK);
  DetectorEntry* list = nullptr;
  EXPECT_EQ(scard_detectors_scan(list), KC_OK);
  EXPECT_EQ(scard_detectors_scan(list), KC_OK);
  extlib_kcsupport_unload();

  CardTypeDetector exported = nullptr;
  ASSERT_TRUE(list && extlib_bind(plugin_module(), "ric_is", exported));
  EXPECT_EQ(list->detector, exported);
  EXPECT_EQ(list->module, plugin_module());
  EXPECT_EQ(list->next, nullptr);
  scard_detectors_free(list);
}

TEST(TlvSearches, FindWhatFitsAndStayInsideTheData) {
  const struct {
    bool ber;
    std::string data;
    DWORD room;
    const char* found;
  } cases[] = {
      {false, "84 01 00 85 02 AB CD", 2, "AB CD"},
      {false, "84 01 00 85 02 AB CD", 1, nullptr},
      {false, "85 00 85 01 AB", 2, ""},
      {false, "84 02 85 00", 2, nullptr},
      {false, "85", 2, nullptr},
      {false, "85 02 AB", 2, nullptr},
      {false, "FF 00 85 01 AB", 2, nullptr},
      {false, "84 FF" + std::string(2 * 255, '0') + "85 01 AB", 2, nullptr},
      {true, "62 05 80 02 01 00 FF", 2, "01 00"},
      {true, "62 00 80 01 07", 2, "07"},
      {true, "62 04 80 01 07", 2, nullptr},
      {true, "62 80 80 01 07" + std::string(2 * 128, '0'), 2, nullptr},
      {true, "42 03 80 01 07", 2, nullptr},
      {true, "63 03 80 01 07", 2, nullptr},
      {true, "62", 2, nullptr},
  };
  for (const auto& [ber, hex, room, found] : cases) {
    const GuardedBytes data(from_hex(hex));
    const GuardedBytes value{ByteVector(room)};
    BYTE* const out = value.bytes().data();
    const DWORD size = data.bytes().size();
    DWORD length = room;
    const bool success = ber ? scard_ber_tlv_find(3, 2, 0x80, length, out, size, data.bytes().data())
                             : scard_simple_tlv_find(0x85, length, out, size, data.bytes().data());
    EXPECT_EQ(success ? to_hex({out, length}) : "nothing", found ? to_hex(from_hex(found)) : "nothing")
        << hex;
  }
}

// A card type with hardly any operations of its own, which claims that every file is very long.
TEST(AnotherCardType, FallsBackOnTheDefaultCommands) {
  Plugin plugin(CardModel::MPCOS_BYTES);
  ASSERT_EQ(plugin.login(), KC_OK);
  CardTypeDescriptor& type = *plugin.context->card_type;
  type.select_file = nullptr;
  type.change_pin = nullptr;
  EXPECT_EQ(plugin.length(2), KC_E_NOT_SUPPORTED);
  EXPECT_EQ(plugin.change_pin("1"), KC_E_NOT_SUPPORTED);
  type.file_length = [](ReaderContext&, const CardTypeDescriptor&, DWORD, DWORD number, DWORD& length) {
    length = number << 16;
    return KC_OK;
  };

  plugin.reader.expect({card_answers(2, "90 00"), card_answers(3, "90 00")});
  EXPECT_EQ(plugin.open(255), KC_E_NO_FILE);
  EXPECT_EQ(plugin.open(9), KC_E_NO_FILE);
  ASSERT_EQ(plugin.open(2), KC_OK);
  EXPECT_EQ(plugin.length(3), KC_OK);
  EXPECT_EQ(plugin.count, 0x30000u);
  EXPECT_EQ(plugin.write(0xFFFF, from_hex("AA")), KC_OK);
  EXPECT_EQ(plugin.write(0x10000, from_hex("BB")), KC_E_INVALID_PARAMETER);
  EXPECT_THAT(plugin.reader.commands(),
              ElementsAre("00 A4 02 00 02 3D 09", "00 A4 02 00 02 3D 02", "00 D6 FF FF 01 AA"));
}

}  // namespace
