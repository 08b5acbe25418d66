// kcmedia.dll's settings. All are optional, and are read anew whenever a container is opened, created or
// deleted. They belong to the machine, since they tell a system service where to write.
#pragma once

#include <windows.h>

#include <string>

// Below HKEY_LOCAL_MACHINE.
inline constexpr char MEDIA_SETTINGS_KEY[] = R"(SOFTWARE\Norvane\KeyMedia)";

// Text: the kind of carrier that new containers go to. Existing ones are found whatever it says.
inline constexpr char MEDIA_CARRIER_VALUE[] = "Carrier";
inline constexpr char MEDIA_CARRIER_FOLDER[] = "folder";  // separate key files; the default
inline constexpr char MEDIA_CARRIER_STREAM[] = "stream";  // one streamed file
inline constexpr char MEDIA_CARRIER_CARD[] = "card";      // the smart card on MEDIA_CARD_PORT_VALUE

// Number: the serial port of a smart-card reader, 1 for COM1. Without it no card is ever asked for.
inline constexpr char MEDIA_CARD_PORT_VALUE[] = "CardPort";

// Text: the full path of a folder that takes the place of the profiles. A user's containers then lie in a
// subfolder named by the user's SID, and the machine's in MEDIA_MACHINE_FOLDER.
inline constexpr char MEDIA_LOCATION_VALUE[] = "Location";
inline constexpr char MEDIA_MACHINE_FOLDER[] = "Machine";

// Number: the most bytes that a streamed container may take.
inline constexpr char MEDIA_STREAM_LIMIT_VALUE[] = "StreamLimit";
constexpr DWORD MEDIA_DEFAULT_STREAM_LIMIT = 32 * 1024;

// Number: unless it is 0, no password is ever asked for. New containers then have none, and those that have
// one do not open.
inline constexpr char MEDIA_UNATTENDED_VALUE[] = "Unattended";

// A setting's value, or `otherwise` where there is none. A text that is there but cannot be read throws,
// so that keys do not go to a place that nobody meant.
std::string media_setting_text(const char* name, const char* otherwise);
DWORD media_setting_word(const char* name, DWORD otherwise);
