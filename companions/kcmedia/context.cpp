#include "companions/kcmedia/context.h"

#include "companions/common/text_query.h"
#include "support/kcmedia.h"

void media_context_destroy(MediaContext* context) {
  context->write_failed = true;
  kcmedia_file_close(&context->common);
  kcmedia_unlock(&context->common);
  media_export([&] {
    context->reader->disconnect(context->connection);
    return KC_OK;
  });
  delete context;
}

KcStatus media_context_connect(const MediaReader& reader, const MediaTarget& target, const char* password,
                               OwnedMediaContext& context) {
  const auto destroy = [](KcContext* common) {
    media_context_destroy(reinterpret_cast<MediaContext*>(common));
  };
  auto made =
      std::make_unique<MediaContext>(MediaContext{.common = {destroy, reader.flags}, .reader = &reader});
  const KcStatus status = reader.connect(target, password, made->connection);
  if (status == KC_OK) context.reset(made.release());
  return status;
}

KcStatus kcmedia_lock(KcContext* reader) {
  return media_export(reader, [](MediaContext& context) {
    if (context.locked) return KC_E_INVALID_PARAMETER;
    const KcStatus status = context.reader->lock(context.connection);
    context.locked = status == KC_OK;
    return status;
  });
}

KcStatus kcmedia_unlock(KcContext* reader) {
  return media_export(reader, [](MediaContext& context) {
    if (!context.locked) return KC_E_INVALID_PARAMETER;
    context.locked = false;
    context.reader->unlock(context.connection);
    return KC_OK;
  });
}

// A login lasts as long as its connection.
KcStatus kcmedia_logout(KcContext* reader) { return reader ? KC_OK : KC_E_INVALID_PARAMETER; }

KcStatus kcmedia_unique_get_a(KcContext* reader, DWORD* length, char* name) {
  return media_export(reader, [&](MediaContext& context) {
    if (!context.reader->unique_name) return KC_E_NOT_SUPPORTED;
    std::string text;
    const KcStatus status = context.reader->unique_name(context.connection, text);
    return status == KC_OK ? text_query_answer(text, name, length) : status;
  });
}

KcStatus kcmedia_clear_a(KcContext* reader, KcWord /*first*/, KcWord /*second*/, KcWord /*third*/,
                         KcWord /*fourth*/, CarrierProgress* /*progress*/) {
  return media_export(reader, [](MediaContext& context) {
    return context.reader->clear ? context.reader->clear(context.connection) : KC_E_NOT_SUPPORTED;
  });
}
