// CPGetHashParam and CPSetHashParam.
#pragma once

#include "kernel/context.h"

// The most bytes of a label, of a seed and of the output of the TLS pseudo-random function. It hashes label
// and seed again for every 32 bytes of output, so this bounds its time as well as its memory.
constexpr size_t LONGEST_PRF_STRING = 0x4000;

bool hash_get_param(ProviderContext& context, HashObject& hash, DWORD parameter, SizeQuery value);
bool hash_set_param(HashObject& hash, DWORD parameter, const BYTE* data);
