// The platform's App Paths key, through which the system's programs and libraries find each other: one
// subkey for each file name, with the full path as its default value.
#pragma once

#include <windows.h>

#include <span>

#include "support/owned.h"

RegistryKey apppath_open_key(const char* program, REGSAM access);
bool apppath_create_key(const char* program);

bool apppath_get_default(const char* program, std::span<char> text);
bool apppath_get_value(const char* program, const char* name, std::span<char> text);

// These create the program's subkey where it is missing.
bool apppath_set_default(const char* program, const char* text);
bool apppath_set_value(const char* program, const char* name, const char* text);

// Deleting a missing subkey or value succeeds, but a value cannot be deleted from a missing subkey.
bool apppath_delete_key(const char* program);
bool apppath_delete_value(const char* program, const char* name);
