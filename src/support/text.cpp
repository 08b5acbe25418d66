#include "support/text.h"

#include <windows.h>

#include <cstdio>

#include "support/last_error.h"

bool text_format(std::span<char> out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool fitted = text_vformat(out, format, arguments);
  va_end(arguments);
  return fitted;
}

bool text_vformat(std::span<char> out, const char* format, va_list arguments) {
  const int length = std::vsnprintf(out.data(), out.size(), format, arguments);
  if (length < 0 || static_cast<size_t>(length) >= out.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  return true;
}

bool text_copy(std::span<char> out, std::string_view text) {
  if (!out.empty()) out[text.copy(out.data(), out.size() - 1)] = '\0';
  if (text.size() >= out.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  return true;
}

bool text_to_wide(std::span<wchar_t> out, const char* text) {
  if (out.empty()) return fail(ERROR_INSUFFICIENT_BUFFER);
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), static_cast<int>(out.size())) > 0) return true;
  out.front() = L'\0';
  return false;
}
