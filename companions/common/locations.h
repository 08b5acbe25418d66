// Where the companions keep things in the registry.
#pragma once

// Below HKEY_LOCAL_MACHINE: the root of kcsupport's registry.
inline constexpr char SUPPORT_REGISTRY_KEY[] = R"(SOFTWARE\Norvane\Support)";
