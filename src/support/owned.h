// Ownership as a type: an alias for each kind of handle, and the template behind them.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "support/last_error.h"

// Cleaning up on the way out of a failed call must not replace the reason for the failure.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    const LastErrorKeeper keep;
    Release(object);
  }
};

// Owns a T that Release(T*) ends.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

// The same for the platform's handle types, which are pointers already.
template <class Pointer, auto Release>
using OwnedHandle = Owned<std::remove_pointer_t<Pointer>, Release>;

using Handle = OwnedHandle<HANDLE, CloseHandle>;
using Library = OwnedHandle<HMODULE, FreeLibrary>;
using MappedView = Owned<const void, UnmapViewOfFile>;
using RegistryKey = OwnedHandle<HKEY, RegCloseKey>;

template <class T>
using LocalMemory = Owned<T, LocalFree>;

// CreateFile and its kin report failure as INVALID_HANDLE_VALUE, not as null.
inline Handle file_handle(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }
