// The way to the platform's own TLS provider: copies of its SSPI tables, and what each thread is doing with
// it.
//
// The tables are written without a lock. Whoever writes them again writes the same entries.
#pragma once

#include "tls/function_table.h"

// Whether the threads' slots could be had.
bool ssp_platform_init();
void ssp_platform_done();

// All zeros until it is held.
template <class Char>
inline SspTable<Char> ssp_platform_table;

template <class Char>
bool ssp_platform_table_held() {
  return ssp_platform_table<Char>.version != 0;
}

// By a patched platform provider. A table that is null stays as it was.
void ssp_hand_in_tables(const SspTable<char>* ansi, const SspTable<wchar_t>* wide);
bool ssp_tables_handed_in();

// Takes the tables that are not held yet from "security.dll", which stays loaded.
bool ssp_load_platform_tables();

// Marks the thread as inside the platform's provider. Where that is patched, it comes back to this package
// for credentials and messages, and must then be let through to its own code.
class PlatformCall {
 public:
  PlatformCall();
  PlatformCall(const PlatformCall&) = delete;
  PlatformCall& operator=(const PlatformCall&) = delete;
  ~PlatformCall();

 private:
  const void* outer_;
};

bool ssp_in_platform_call();

// Calls an entry that the platform may have left out.
template <class Entry, class... Arguments>
SECURITY_STATUS ssp_call(Entry entry, Arguments... arguments) {
  return entry ? entry(arguments...) : SEC_E_INTERNAL_ERROR;
}

template <class Entry, class... Arguments>
SECURITY_STATUS ssp_call_marked(Entry entry, Arguments... arguments) {
  const PlatformCall marker;
  return ssp_call(entry, arguments...);
}
