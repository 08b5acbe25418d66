#include "service/frame/boxes.h"

#include "service/frame/string_ids.h"
#include "support/owned.h"
#include "support/text.h"

BoxText frame_text(HINSTANCE instance, UINT id, const char* built_in) {
  BoxText text;
  if (LoadStringA(instance, id, text.data(), sizeof text) == 0) text_copy(text, built_in);
  return text;
}

int frame_box(HINSTANCE instance, const char* built_in_caption, const char* text, UINT style) {
  return MessageBoxA(nullptr, text, frame_text(instance, IDS_DISPLAY_NAME, built_in_caption).data(), style);
}

void frame_usage_box(HINSTANCE instance, const char* built_in_caption, const char* built_in_usage,
                     const char* program) {
  const BoxText format = frame_text(instance, IDS_USAGE, built_in_usage);
  BoxText usage;
  const bool formatted = text_format(usage, format.data(), program, program, program, program);
  frame_box(instance, built_in_caption, formatted ? usage.data() : built_in_usage, MB_ICONINFORMATION);
}

BoxText svc_system_error_text(DWORD code) {
  constexpr DWORD FLAGS =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  constexpr int LINE_BREAK_LENGTH = 2;
  char* words = nullptr;
  const auto length =
      static_cast<int>(FormatMessageA(FLAGS, nullptr, code, 0, reinterpret_cast<char*>(&words), 0, nullptr));
  const LocalMemory<char> owner(words);

  BoxText text;
  if (length < LINE_BREAK_LENGTH ||
      !text_format(text, "%.*s (%#lx)", length - LINE_BREAK_LENGTH, words, code)) {
    text_format(text, "(%#lx)", code);
  }
  return text;
}
