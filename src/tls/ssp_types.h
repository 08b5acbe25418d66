// The platform's security-package interface, and the few habits that go with it.
#pragma once

#include <windows.h>

#include <schannel.h>
#include <sspi.h>
#include <wincrypt.h>

#include "support/bytes.h"

constexpr SecHandle NO_HANDLE = {static_cast<ULONG_PTR>(-1), static_cast<ULONG_PTR>(-1)};
constexpr SecBuffer NO_BUFFER = {0, SECBUFFER_EMPTY, nullptr};

inline SecBuffer ssp_buffer(ULONG type, MutableBytes bytes) {
  return {static_cast<ULONG>(bytes.size()), type, bytes.data()};
}

inline MutableBytes ssp_buffer_bytes(const SecBuffer& buffer) {
  return {static_cast<uint8_t*>(buffer.pvBuffer), buffer.pvBuffer ? buffer.cbBuffer : 0};
}

// The buffers of a descriptor; none if it is absent or of an unknown version.
inline std::span<SecBuffer> ssp_buffers(const SecBufferDesc* descriptor) {
  if (!descriptor || descriptor->ulVersion != SECBUFFER_VERSION || !descriptor->pBuffers) return {};
  return {descriptor->pBuffers, descriptor->cBuffers};
}
