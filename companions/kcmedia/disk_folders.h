// Where containers lie on disk: each in a folder of its own, below a root for the user or for the machine.
#pragma once

#include <string>

#include "companions/kcmedia/reader.h"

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
