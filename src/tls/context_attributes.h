// The answers to QueryContextAttributes. What they allocate, the caller frees with FreeContextBuffer.
#pragma once

#include "tls/context.h"

constexpr DWORD CIPHER_STRENGTH = GOST_KEY_SIZE * CHAR_BIT;

// The subject of the peer's certificate, for char and wchar_t.
template <class Char>
SECURITY_STATUS tls_query_peer_name(const TlsContext& context, Char*& name);

// Any other attribute. `result` is the platform's record for it.
SECURITY_STATUS tls_query_attribute(const TlsContext& context, ULONG attribute, void* result);
