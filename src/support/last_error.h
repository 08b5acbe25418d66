// Failing the platform's way: an empty result, with the reason in the thread's last error.
#pragma once

#include <windows.h>

#include <concepts>
#include <memory>

// Becomes false, a null pointer or an empty owner. It does not become a number: as a status, 0 is success.
struct Failure {
  template <std::same_as<bool> T>
  operator T() const {
    return false;
  }
  template <class T>
  operator T*() const {
    return nullptr;
  }
  template <class T, class Deleter>
  operator std::unique_ptr<T, Deleter>() const {
    return nullptr;
  }
};

// if (!key) return fail(NTE_BAD_KEY);
inline Failure fail(DWORD code) {
  SetLastError(code);
  return {};
}

inline bool last_error_is(DWORD code) { return GetLastError() == code; }

// Puts the last error back at the end of the scope, whatever was called in between.
class LastErrorKeeper {
 public:
  LastErrorKeeper() = default;
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
  ~LastErrorKeeper() { SetLastError(code_); }

 private:
  DWORD code_ = GetLastError();
};
