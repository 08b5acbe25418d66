// The program or DLL that the calling code is linked into.
#pragma once

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's name for the start of the image

inline HMODULE own_module() { return reinterpret_cast<HMODULE>(&__ImageBase); }
