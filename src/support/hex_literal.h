// Constant bytes written as hexadecimal text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// In the order written. Anything but pairs of lower-case digits does not compile.
template <size_t Length>
consteval std::array<uint8_t, Length / 2> hex_bytes(const char (&text)[Length]) {
  static_assert(Length % 2 == 1, "two digits for each byte, and the terminator");
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::array<uint8_t, Length / 2> bytes{};
  for (size_t i = 0; i + 1 < Length; ++i) {
    const size_t digit = DIGITS.find(text[i]);
    if (digit == std::string_view::npos) __builtin_trap();
    bytes[i / 2] = static_cast<uint8_t>(size_t{bytes[i / 2]} << 4 | digit);
  }
  return bytes;
}
