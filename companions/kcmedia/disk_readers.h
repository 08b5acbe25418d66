// The two carriers on disk. Neither has a unique name.
#pragma once

#include "companions/kcmedia/reader.h"

// The key files lie separately in the container's folder.
extern const MediaReader FOLDER_READER;
// The folder holds one streamed file, of limited size.
extern const MediaReader STREAM_READER;
