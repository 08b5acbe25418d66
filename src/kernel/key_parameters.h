// CPGetKeyParam and CPSetKeyParam: the parameters that all keys have, and the way to those of each kind.
#pragma once

#include "kernel/context.h"

constexpr size_t LONGEST_CERTIFICATE = 0x10000;

bool keyparam_get(ProviderContext& context, const KeyObject& key, DWORD parameter, SizeQuery value);
bool keyparam_set(ProviderContext& context, KeyObject& key, DWORD parameter, const BYTE* data);
