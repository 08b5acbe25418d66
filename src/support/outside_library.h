// Loading a library that is not part of the system, and reaching its exports by name.
//
// Each library has one list of exports (kcmedia.inc and so on). From it come the declarations, the record
// of cached entry points, and the forwarding entries, which bear the exports' own names. A row is
//   KC_EXPORT(name, result if missing, (parameters), (arguments))   for an export that the system calls, or
//   KC_OPAQUE(name, result if missing, argument count)              for one that it only forwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <bit>

#include "support/kc_status.h"
#include "support/owned.h"

// Loads the library by its bare file name if it has no App Paths entry.
constexpr unsigned EXTLIB_BARE_NAME_FALLBACK = 1;

// Loads the library that the App Paths entry of `file_name` names. Shows no error box.
Library extlib_load_app_path(const char* file_name, unsigned flags);

// GetProcAddress with the type of the pointer that receives the result.
template <class Function>
bool extlib_bind(HMODULE module, const char* name, Function*& entry) {
  entry = std::bit_cast<Function*>(GetProcAddress(module, name));
  return entry != nullptr;
}

// Takes no lock: whoever loads and releases serialises that. Forwarding entries run on any thread.
template <class Api>
struct ExtLibBinding {
  HMODULE module;
  uint32_t load_count;
  Api api;

  KcStatus load(const char* file_name) { return adopt(extlib_load_app_path(file_name, 0)); }

  // Counts a load that the caller has made.
  KcStatus adopt(Library library) {
    if (!library) return KC_E_NO_LIBRARY;
    const HMODULE loaded = library.release();
    if (!module) module = loaded;
    ++load_count;
    return KC_OK;
  }

  void release(bool free_library) {
    if (!module) return;
    if (free_library) FreeLibrary(module);
    if (--load_count == 0) *this = {};
  }

  template <class Function>
  Function* resolve(Function*& cached, const char* name) {
    const std::atomic_ref slot(cached);
    Function* entry = slot.load(std::memory_order_relaxed);
    if (!entry && module) {
      const LastErrorKeeper keep;
      if (extlib_bind(module, name, entry)) slot.store(entry, std::memory_order_relaxed);
    }
    return entry;
  }
};

// The three things that a row of a list can become.
#define KC_DECLARE(name, missing, parameters, arguments) extern "C" KcStatus name parameters;
#define KC_CACHE(name, missing, parameters, arguments) KcStatus(*name) parameters;
#define KC_FORWARD(name, missing, parameters, arguments)         \
  KcStatus name parameters {                                     \
    const auto entry = binding.resolve(binding.api.name, #name); \
    return entry ? entry arguments : missing;                    \
  }

#define KC_OPAQUE(name, missing, count) \
  KC_EXPORT(name, missing, (KC_WORDS_##count(KcWord)), (KC_WORDS_##count()))
#define KC_WORDS_0(type)
#define KC_WORDS_1(type) type word1
#define KC_WORDS_2(type) KC_WORDS_1(type), type word2
#define KC_WORDS_3(type) KC_WORDS_2(type), type word3
#define KC_WORDS_4(type) KC_WORDS_3(type), type word4
#define KC_WORDS_5(type) KC_WORDS_4(type), type word5
#define KC_WORDS_6(type) KC_WORDS_5(type), type word6
#define KC_WORDS_7(type) KC_WORDS_6(type), type word7
#define KC_WORDS_8(type) KC_WORDS_7(type), type word8
#define KC_WORDS_9(type) KC_WORDS_8(type), type word9
