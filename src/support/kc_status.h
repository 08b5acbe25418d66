// What the outside carrier, support and random-source libraries and the reader plug-in have in common.
#pragma once

#include <windows.h>

#include <cstdint>

using KcStatus = DWORD;

constexpr KcStatus KC_OK = 0;

constexpr KcStatus KC_E_NO_MEMORY = 0x1001;
constexpr KcStatus KC_E_NO_LIBRARY = 0x1002;
constexpr KcStatus KC_E_INVALID_PARAMETER = 0x1003;
constexpr KcStatus KC_E_NOT_SUPPORTED = 0x1004;
constexpr KcStatus KC_E_FAILED = 0x1005;
constexpr KcStatus KC_E_CANCELLED = 0x1006;

constexpr KcStatus KC_E_NO_SECTION = 0x2000;  // in the support library's registry
constexpr KcStatus KC_E_NO_VALUE = 0x2001;
constexpr KcStatus KC_E_NO_DRIVER = 0x2004;

constexpr KcStatus KC_E_DEVICE = 0x3000;
constexpr KcStatus KC_E_NO_MEDIA = 0x3001;
constexpr KcStatus KC_E_INVALID_MEDIA = 0x3002;
constexpr KcStatus KC_E_WRONG_MEDIA = 0x3003;
constexpr KcStatus KC_E_WRITE_PROTECT = 0x3004;
constexpr KcStatus KC_E_PASSWORD_REQUIRED = 0x3005;
constexpr KcStatus KC_E_WRONG_PASSWORD = 0x3006;
constexpr KcStatus KC_E_END_OF_FILE = 0x3007;
constexpr KcStatus KC_E_NO_FILE = 0x3008;
constexpr KcStatus KC_E_FILE_EXISTS = 0x3009;

// A connected carrier or an open random source; supsys_context_free ends either.
struct KcContext;
// The registered readers or random sources; supsys_unregister_all ends either.
struct KcList;

// An argument that the system only passes on: an integer or a pointer.
using KcWord = uintptr_t;
