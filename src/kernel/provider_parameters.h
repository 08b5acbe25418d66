// CPGetProvParam and CPSetProvParam.
#pragma once

#include "kernel/context.h"

bool provparam_get(ProviderContext& context, DWORD parameter, SizeQuery value, DWORD flags);
bool provparam_set(ProviderContext& context, DWORD parameter, const BYTE* data);
