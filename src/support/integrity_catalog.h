// The integrity catalogs in the registry: which files are installed, and the tag that each should have.
#pragma once

#include <windows.h>

// Below HKEY_LOCAL_MACHINE: a subkey for each catalog, and in that a subkey for each IntegrityCatalogEntry.
inline constexpr char INTEGRITY_CATALOGS_KEY[] = R"(SOFTWARE\Norvane\Catalog)";
inline constexpr char INTEGRITY_PATH_VALUE[] = "Path";
inline constexpr char INTEGRITY_TAG_VALUE[] = "Tag";
// The catalog of the suite's own files.
inline constexpr char INTEGRITY_SUITE_CATALOG[] = "nvcsp";

enum IntegrityStatus { INTEGRITY_ERROR = -1, INTEGRITY_DIFFERS = 0, INTEGRITY_VERIFIED = 1 };

// `entry` is the file's path, or the entry's name if the path could not be read. It is null for an error
// in the catalog as a whole, and `catalog` is null too if there is no list of catalogs.
using IntegrityReportFn = void (*)(IntegrityStatus status, const char* catalog, const char* entry,
                                   DWORD error, void* user_data);

// Checks every entry of every catalog and returns how many there are; stops with 0 at the first problem.
// `report` may be null.
DWORD integr_check_all(IntegrityReportFn report, void* user_data);

// Gives every entry of the catalog the tag that its file has now, and returns how many there are; stops
// with 0 at the first failure.
DWORD GetFileVersion(const char* catalog);
