// What the two options that nvinitsrv and nvloader add to their command lines have in common.
#pragma once

inline constexpr char OPTION_INTEGRITY_CHECK[] = "integritycheck";
inline constexpr char OPTION_INTEGRITY_MAKE[] = "integritymake";

bool initsvc_is_integrity_option(const char* option);

// Opens a console and checks every catalog there, with a line for each file.
bool initsvc_check_on_console();
// Keeps that console open until the user has read it.
void initsvc_wait_for_enter();

// Accepts the suite's files as they are now.
bool initsvc_make_tags();
