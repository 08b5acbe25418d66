#include "tls/platform_provider.h"

#include "support/outside_library.h"
#include "support/thread_slot.h"

namespace {

const ThreadSlot TLS_IN_PLATFORM_CALL;
bool tables_handed_in;

template <class Char>
bool load_table(HMODULE library, const char* export_name) {
  if (ssp_platform_table_held<Char>()) return true;
  const SspTable<Char>*(WINAPI * get_table)() = nullptr;
  const SspTable<Char>* table = extlib_bind(library, export_name, get_table) ? get_table() : nullptr;
  if (table) ssp_platform_table<Char> = *table;
  return ssp_platform_table_held<Char>();
}

}  // namespace

bool ssp_platform_init() { return TLS_IN_PLATFORM_CALL.allocated(); }

void ssp_platform_done() {
  ssp_platform_table<char> = {};
  ssp_platform_table<wchar_t> = {};
  tables_handed_in = false;
}

void ssp_hand_in_tables(const SspTable<char>* ansi, const SspTable<wchar_t>* wide) {
  if (ansi) ssp_platform_table<char> = *ansi;
  if (wide) ssp_platform_table<wchar_t> = *wide;
  tables_handed_in = true;
}

bool ssp_tables_handed_in() { return tables_handed_in; }

bool ssp_load_platform_tables() {
  if (ssp_platform_table_held<char>() && ssp_platform_table_held<wchar_t>()) return true;
  const HMODULE library = LoadLibraryA("security.dll");
  return library && load_table<char>(library, "InitSecurityInterfaceA") &&
         load_table<wchar_t>(library, "InitSecurityInterfaceW");
}

PlatformCall::PlatformCall() : outer_(TLS_IN_PLATFORM_CALL.get()) { TLS_IN_PLATFORM_CALL.set(this); }
PlatformCall::~PlatformCall() { TLS_IN_PLATFORM_CALL.set(outer_); }

bool ssp_in_platform_call() { return TLS_IN_PLATFORM_CALL.get() != nullptr; }
