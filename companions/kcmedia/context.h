// A reader context: one connection to a carrier, and what is the same about it for every reader.
#pragma once

#include <exception>
#include <new>

#include "companions/common/plugin.h"
#include "companions/kcmedia/reader.h"
#include "support/owned.h"

struct MediaContext {
  KcContext common;  // first: this is what callers point to
  const MediaReader* reader;
  void* connection;
  bool locked;
  bool file_open;
  bool write_failed;  // on the open file
};

// Abandons an open file, releases the lock and disconnects.
void media_context_destroy(MediaContext* context);
using OwnedMediaContext = Owned<MediaContext, media_context_destroy>;

KcStatus media_context_connect(const MediaReader& reader, const MediaTarget& target, const char* password,
                               OwnedMediaContext& context);

// The frame of an export: no C++ exception leaves it.
template <class Work>
KcStatus media_export(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return KC_E_NO_MEMORY;
  } catch (const std::exception&) {
    return KC_E_FAILED;
  }
}

// The same for an export that takes a reader context: runs `KcStatus work(MediaContext&)`.
template <class Work>
KcStatus media_export(KcContext* context, Work work) {
  if (!context) return KC_E_INVALID_PARAMETER;
  return media_export([&] { return work(*reinterpret_cast<MediaContext*>(context)); });
}
