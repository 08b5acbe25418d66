// The hosts' texts and message boxes. Texts come from the program's string table, in the user's language;
// the built-in ones stand in where that fails.
#pragma once

#include <windows.h>

#include <array>

using BoxText = std::array<char, 512>;

constexpr UINT ERROR_BOX_STYLE = MB_SYSTEMMODAL | MB_ICONERROR;

BoxText frame_text(HINSTANCE instance, UINT id, const char* built_in);

// A box with the display name as its caption. Returns the button that was pressed.
int frame_box(HINSTANCE instance, const char* built_in_caption, const char* text, UINT style);

// The usage text has four places for the program's name.
void frame_usage_box(HINSTANCE instance, const char* built_in_caption, const char* built_in_usage,
                     const char* program);

// The system's words for an error code and the code itself, on one line.
BoxText svc_system_error_text(DWORD code);
