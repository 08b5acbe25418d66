// Text in fixed buffers. Every function terminates what it writes and fails if the text does not fit.
#pragma once

#include <cstdarg>
#include <span>
#include <string_view>

// A text that does not fit is left cut short in the buffer, with ERROR_INSUFFICIENT_BUFFER.
[[gnu::format(gnu_printf, 2, 3)]] bool text_format(std::span<char> out, const char* format, ...);
[[gnu::format(gnu_printf, 2, 0)]] bool text_vformat(std::span<char> out, const char* format,
                                                    va_list arguments);
bool text_copy(std::span<char> out, std::string_view text);

// From the ANSI code page to UTF-16.
bool text_to_wide(std::span<wchar_t> out, const char* text);
