#include "reader/pin.h"

#include <algorithm>

#include "support/kcsupport.h"

namespace {

// In the support library's registry.
constexpr char DEFAULT_PIN_SETTING[] = R"(\CONFIG\GemPC4xx\DefaultPin)";
constexpr std::string_view DEFAULT_PIN_IF_UNSET = "73905286";

bool is_digit(char character) { return character >= '0' && character <= '9'; }

// A setting that is there but unusable is an error: another PIN in its place would cost the card a try.
KcStatus read_default_pin(Pin& pin) {
  Wiped<std::array<char, READER_PIN_LENGTH + 1>> setting;
  DWORD length = READER_PIN_LENGTH;
  const KcStatus status = support_registry_get_string(DEFAULT_PIN_SETTING, &length, setting.data());
  const bool unset = status == KC_E_NO_SECTION || status == KC_E_NO_VALUE;
  if (status != KC_OK && !unset) return status;

  const std::string_view digits = unset ? DEFAULT_PIN_IF_UNSET : setting.data();
  if (digits.size() != pin.size() || !std::ranges::all_of(digits, is_digit)) return KC_E_INVALID_PARAMETER;
  copy_bytes(pin, text_bytes(digits));
  return KC_OK;
}

}  // namespace

KcStatus scard_pin_from_text(const char* text, Pin& pin) {
  if (!text) return read_default_pin(pin);
  if (IsBadStringPtrA(text, pin.size() + 1)) return KC_E_INVALID_PARAMETER;
  const size_t length = strnlen(text, pin.size() + 1);
  if (length > pin.size()) return KC_E_INVALID_PARAMETER;
  if (length < pin.size()) {
    if (const KcStatus status = read_default_pin(pin)) return status;
  }
  copy_bytes(pin, text_bytes({text, length}));
  return KC_OK;
}
