// The names by which the four hosts, and the installer, find each other.
#pragma once

// The NT services, which are event sources of the same names.
inline constexpr char KEY_SERVICE_NAME[] = "nvkeysrv";
inline constexpr char INIT_SERVICE_NAME[] = "nvinitsrv";
inline constexpr char RPC_SERVICE_NAME[] = "RpcSs";
inline constexpr char KEY_SERVICE_FILE[] = "nvkeysrv.exe";

// A background process of Windows 9x.
struct Win9xNames {
  const char* program;     // in the usage text, and the name of its RunServices value
  const char* mutex;       // exists while it runs
  const char* stop_event;  // exists while it serves
};

inline constexpr Win9xNames KEY_SERVICE_9X_NAMES = {
    .program = "nvkeysrv9x",
    .mutex = "{0BDF9530-949F-11d4-8F1D-0080AD7F4F17}",
    .stop_event = "{BC570D0A-94B5-11d4-8F1D-0080AD7F4F17}",
};
inline constexpr Win9xNames LOADER_NAMES = {
    .program = "nvloader",
    .mutex = "{0BDF9530-949F-11d4-8F1D-0080AD7F4F13}",
    .stop_event = "{BC570D0A-94B5-11d4-8F1D-0080AD7F4F13}",
};
inline constexpr char KEY_SERVICE_9X_FILE[] = "nvkeysrv9x.exe";

// Below HKEY_LOCAL_MACHINE: the command lines that Windows 9x runs before anyone logs on.
inline constexpr char RUN_SERVICES_KEY[] = R"(Software\Microsoft\Windows\CurrentVersion\RunServices)";
