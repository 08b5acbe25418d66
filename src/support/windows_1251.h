// The Windows-1251 code page, for texts that are in it whatever the machine's own code page is.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

constexpr char16_t WINDOWS_1251_FIRST_UPPER = 0x80;
constexpr char16_t WINDOWS_1251_FIRST_CYRILLIC = 0xC0;  // from here to 0xFF, А to я in the order of UTF-16

// The letters of the bytes 0x80 to 0xBF. Byte 0x98 has no letter of its own and stands for U+0098, as the
// platform converts it.
constexpr std::array<char16_t, WINDOWS_1251_FIRST_CYRILLIC - WINDOWS_1251_FIRST_UPPER> WINDOWS_1251_UPPER = {
    u'Ђ', u'Ѓ', u'‚', u'ѓ', u'„', u'…', u'†',      u'‡', u'€', u'‰', u'Љ', u'‹',      u'Њ',
    u'Ќ', u'Ћ', u'Џ', u'ђ', u'‘', u'’', u'“',      u'”', u'•', u'–', u'—', u'\u0098', u'™',
    u'љ', u'›', u'њ', u'ќ', u'ћ', u'џ', u'\u00A0', u'Ў', u'ў', u'Ј', u'¤', u'Ґ',      u'¦',
    u'§', u'Ё', u'©', u'Є', u'«', u'¬', u'\u00AD', u'®', u'Ї', u'°', u'±', u'І',      u'і',
    u'ґ', u'µ', u'¶', u'·', u'ё', u'№', u'є',      u'»', u'ј', u'Ѕ', u'ѕ', u'ї',
};

// The byte of a letter, or none for a letter that the code page lacks.
constexpr std::optional<char> windows_1251_byte(char16_t letter) {
  if (letter < WINDOWS_1251_FIRST_UPPER) return static_cast<char>(letter);
  const bool cyrillic = letter >= u'А' && letter <= u'я';
  if (cyrillic) return static_cast<char>(WINDOWS_1251_FIRST_CYRILLIC + (letter - u'А'));
  const auto* found = std::ranges::find(WINDOWS_1251_UPPER, letter);
  if (found == WINDOWS_1251_UPPER.end()) return std::nullopt;
  return static_cast<char>(WINDOWS_1251_FIRST_UPPER + (found - WINDOWS_1251_UPPER.begin()));
}
