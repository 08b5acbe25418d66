// kcmedia.dll's file exports: they check their arguments and go to the context's reader.
#include <optional>
#include <string_view>

#include "companions/kcmedia/context.h"
#include "support/kcmedia.h"

namespace {

std::optional<FileMode> parse_mode(std::string_view mode) {
  if (mode == "r" || mode == "v") return FileMode::READ;
  if (mode == "w") return FileMode::REPLACE;
  if (mode == "r+") return FileMode::UPDATE;
  return std::nullopt;
}

}  // namespace

KcStatus kcmedia_file_open_a(KcContext* reader, const char* mode, const char* name, DWORD number) {
  return media_export(reader, [&](MediaContext& context) {
    const std::optional<FileMode> parsed = mode ? parse_mode(mode) : std::nullopt;
    if (!parsed || context.file_open) return KC_E_INVALID_PARAMETER;
    const KcStatus status = context.reader->open(context.connection, {name, number}, *parsed);
    context.file_open = status == KC_OK;
    context.write_failed = false;
    return status;
  });
}

KcStatus kcmedia_file_close(KcContext* reader) {
  return media_export(reader, [](MediaContext& context) {
    if (!context.file_open) return KC_E_INVALID_PARAMETER;
    context.file_open = false;
    return context.reader->close(context.connection, !context.write_failed);
  });
}

KcStatus kcmedia_file_read(KcContext* reader, DWORD offset, DWORD length, BYTE* data, KcWord /*reserved*/) {
  return media_export(reader, [&](MediaContext& context) {
    if (!context.file_open || !data) return KC_E_INVALID_PARAMETER;
    return context.reader->read(context.connection, offset, {data, length});
  });
}

KcStatus kcmedia_file_write(KcContext* reader, DWORD offset, DWORD length, const BYTE* data,
                            KcWord /*reserved*/) {
  return media_export(reader, [&](MediaContext& context) {
    if (!context.file_open || !data) return KC_E_INVALID_PARAMETER;
    const KcStatus status = media_export([&] {
      return context.reader->write(context.connection, offset, {data, length});
    });
    if (status != KC_OK) context.write_failed = true;
    return status;
  });
}

KcStatus kcmedia_file_length_a(KcContext* reader, const char* name, DWORD number, DWORD* length) {
  return media_export(reader, [&](MediaContext& context) {
    return length ? context.reader->length(context.connection, {name, number}, *length)
                  : KC_E_INVALID_PARAMETER;
  });
}

KcStatus kcmedia_file_limit_a(KcContext* reader, const char* name, DWORD number, DWORD* limit) {
  return media_export(reader, [&](MediaContext& context) {
    return limit ? context.reader->limit(context.connection, {name, number}, *limit) : KC_E_INVALID_PARAMETER;
  });
}

KcStatus kcmedia_file_unlink_a(KcContext* reader, const char* name, DWORD number) {
  return media_export(reader, [&](MediaContext& context) {
    if (!context.reader->unlink) return KC_E_NOT_SUPPORTED;
    return context.reader->unlink(context.connection, {name, number});
  });
}
