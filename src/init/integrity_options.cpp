#include "init/integrity_options.h"

#include <array>
#include <cstring>

#include "service/frame/command_line.h"
#include "support/integrity_catalog.h"
#include "support/text.h"

namespace {

// The buffer holds the longest catalog name and path, so that the verdict behind them is never cut off.
[[gnu::format(gnu_printf, 2, 3)]] void initsvc_console_printf(HANDLE console, const char* format, ...) {
  std::array<char, 3 * MAX_PATH> text;
  va_list arguments;
  va_start(arguments, format);
  text_vformat(text, format, arguments);
  va_end(arguments);
  DWORD written = 0;
  WriteFile(console, text.data(), static_cast<DWORD>(std::strlen(text.data())), &written, nullptr);
}

void report_error(HANDLE console, const char* catalog, const char* entry, DWORD error) {
  initsvc_console_printf(console, "FATAL ERROR ");
  if (catalog) initsvc_console_printf(console, " catalog: %s", catalog);
  if (entry) initsvc_console_printf(console, " file/key: %s", entry);
  if (error) {
    initsvc_console_printf(console, " system error code: %#lx (%ld)", error, static_cast<LONG>(error));
  }
  initsvc_console_printf(console, "\n");
}

void initsvc_report_entry(IntegrityStatus status, const char* catalog, const char* entry, DWORD error,
                          HANDLE console) {
  if (status == INTEGRITY_ERROR) return report_error(console, catalog, entry, error);
  const char* verdict = status == INTEGRITY_VERIFIED ? "OK" : "INTEGRITY CHECK FAILED";
  initsvc_console_printf(console, "%s: %s - %s\n", catalog, entry, verdict);
}

bool check_on_console() {
  AllocConsole();
  return integr_check_all(initsvc_report_entry, GetStdHandle(STD_OUTPUT_HANDLE)) != 0;
}

void wait_for_enter() {
  initsvc_console_printf(GetStdHandle(STD_OUTPUT_HANDLE), "Press <ENTER> to continue ");
  char key = 0;
  DWORD count = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), &key, sizeof key, &count, nullptr);
}

}  // namespace

bool initsvc_is_integrity_option(const char* option) {
  return frame_option_is(option, OPTION_INTEGRITY_CHECK) || frame_option_is(option, OPTION_INTEGRITY_MAKE);
}

void initsvc_run_integrity_option(const char* option, const IntegrityOptionReports& reports) {
  if (frame_option_is(option, OPTION_INTEGRITY_CHECK)) {
    if (!check_on_console()) reports.files_changed();
    wait_for_enter();
  } else if (frame_option_is(option, OPTION_INTEGRITY_MAKE)) {
    if (!initsvc_make_tags()) reports.tags_not_made();
  }
}

bool initsvc_make_tags() { return GetFileVersion(INTEGRITY_SUITE_CATALOG) != 0; }
