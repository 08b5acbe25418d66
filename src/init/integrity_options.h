// What the two options that nvinitsrv and nvloader add to their command lines have in common.
#pragma once

#include <functional>

inline constexpr char OPTION_INTEGRITY_CHECK[] = "integritycheck";
inline constexpr char OPTION_INTEGRITY_MAKE[] = "integritymake";

bool initsvc_is_integrity_option(const char* option);

// What a host tells of an option that failed. The reports may be left as they are.
struct IntegrityOptionReports {
  std::function<void()> files_changed = [] {};
  std::function<void()> tags_not_made = [] {};
};

// "integritycheck" checks every catalog on a console of its own, with a line for each file, and keeps the
// console open until the user has read it. "integritymake" makes the tags.
void initsvc_run_integrity_option(const char* option, const IntegrityOptionReports& reports = {});

// Accepts the suite's files as they are now.
bool initsvc_make_tags();
