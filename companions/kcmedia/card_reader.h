// The smart card in a reader that the plug-in gempcplug.dll drives.
#pragma once

#include "companions/kcmedia/reader.h"

// A card holds one container, the same for every user and for the machine. Its issuer has made the five key
// files, which keep their lengths and cannot be removed. Nothing can be read before the PIN is verified.
extern const MediaReader CARD_READER;
