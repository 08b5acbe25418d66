// The platform's two-call protocol for results whose size the caller does not know.
#pragma once

#include <windows.h>

#include <string_view>

#include "support/bytes.h"
#include "support/last_error.h"

struct SizeQuery {
  BYTE* data;     // null asks for the size only
  DWORD* length;  // in: the room at `data`; out: the size of the result
};

// Reports `size` and, given room for it, has `bool fill(MutableBytes)` write exactly that many bytes.
// Too little room is ERROR_MORE_DATA.
template <class Fill>
bool size_query_fill(SizeQuery query, size_t size, Fill fill) {
  if (!query.length) return fail(ERROR_INVALID_PARAMETER);
  const DWORD room = query.data ? *query.length : 0;
  *query.length = static_cast<DWORD>(size);
  if (!query.data) return true;
  if (room < size) return fail(ERROR_MORE_DATA);
  return fill(MutableBytes(query.data, size));
}

inline bool size_query_bytes(SizeQuery query, Bytes result) {
  return size_query_fill(query, result.size(), [&](MutableBytes out) {
    copy_bytes(out, result);
    return true;
  });
}

inline bool size_query_word(SizeQuery query, DWORD result) {
  return size_query_bytes(query, bytes_of(result));
}

// The text with its terminator.
inline bool size_query_text(SizeQuery query, const char* result) {
  return size_query_bytes(query, text_bytes({result, std::strlen(result) + 1}));
}
