#include "support/windows_1251.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Rows of the code page's published table, where a conversion that knew only А to я goes wrong.
TEST(Windows1251, ThePublishedRowsAndNothingOutsideThem) {
  const std::pair<char16_t, uint8_t> rows[] = {
      {u'a', 0x61},   {0x7F, 0x7F},   {0x0402, 0x80}, {0x20AC, 0x88}, {0x2122, 0x99}, {0x00A0, 0xA0},
      {0x0401, 0xA8}, {0x0451, 0xB8}, {0x2116, 0xB9}, {0x0457, 0xBF}, {0x0410, 0xC0}, {0x044F, 0xFF},
  };
  for (const auto& [letter, byte] : rows) {
    EXPECT_EQ(windows_1251_byte(letter), static_cast<char>(byte)) << std::hex << unsigned(letter);
  }
  for (const char16_t letter : {0x00C0, 0x0400, 0x0450, 0x0460, 0x20AD, 0xFFFF}) {
    EXPECT_EQ(windows_1251_byte(letter), std::nullopt) << std::hex << unsigned(letter);
  }
}

// The platform's own conversion of every byte of the upper half comes back to that byte.
TEST(Windows1251, EveryUpperByteAsThePlatformConvertsIt) {
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t letter = 0;
    ASSERT_EQ(MultiByteToWideChar(1251, 0, &in, 1, &letter, 1), 1) << std::hex << byte;
    EXPECT_EQ(windows_1251_byte(static_cast<char16_t>(letter)), in) << std::hex << byte;
  }
}

}  // namespace
