// Where containers lie on disk: each in a folder of its own, below a root for the user or for the machine.
#pragma once

#include <string>

#include "companions/kcmedia/reader.h"
#include "support/owned.h"

struct ContainerFolder {
  std::wstring root;
  std::wstring path;  // directly below the root, whatever the container's name
};

// For the user that the thread runs as. Nothing is created. Failures leave the thread's last error.
bool disk_folder_locate(const MediaTarget& target, ContainerFolder& folder);

// Both succeed if the folder exists already. A new container folder is open to the calling user, the
// administrators and the system only.
bool disk_folder_create_root(const std::wstring& root);
bool disk_folder_create(const ContainerFolder& folder);

// Anyone may make folders below the machine's root, and whoever owns a container's folder can read the keys
// in it and put links in their place. So one that belongs neither to the calling user, the administrators nor
// the system is ERROR_ACCESS_DENIED. While the handle is open, the folder cannot be swapped for another.
Handle disk_folder_hold(const ContainerFolder& folder);
