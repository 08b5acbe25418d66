#include "tls/record_framing.h"

#include <algorithm>
#include <optional>

#include "support/byte_stream.h"

namespace {

constexpr uint16_t SSL2_LENGTH_MARK = 0x8000;
constexpr uint16_t SSL2_VERSION = 0x0002;
constexpr size_t SSL2_MIN_BODY = 3;
constexpr size_t SSL2_MAX_BODY = 4096;
constexpr size_t SSL2_HELLO_FIXED_PART = 11;  // the header, the type, the version and three lengths

struct Layout {
  size_t header_size;
  size_t body_size;
  size_t needed;  // before the record counts as complete
};

std::optional<Layout> tls_layout(ByteReader in) {
  uint8_t type = 0;
  uint8_t major_version = 0;
  uint16_t length = 0;
  if (!in.u8(type) || !in.u8(major_version) || !in.skip(1) || !in.u16(length)) return std::nullopt;
  if (type < CONTENT_CHANGE_CIPHER_SPEC || type > CONTENT_APPLICATION_DATA ||
      major_version != TLS_MAJOR_VERSION || length > MAX_RECORD_INPUT) {
    return std::nullopt;
  }
  return Layout{RECORD_HEADER_SIZE, length, RECORD_HEADER_SIZE + length};
}

std::optional<Layout> ssl2_layout(ByteReader in) {
  uint16_t marked_length = 0;
  uint8_t type = 0;
  uint16_t version = 0;
  if (!in.u16(marked_length) || marked_length < SSL2_LENGTH_MARK || !in.u8(type) || !in.u16(version)) {
    return std::nullopt;
  }
  const size_t length = marked_length - SSL2_LENGTH_MARK;
  if (length < SSL2_MIN_BODY || length > SSL2_MAX_BODY || type != CLIENT_HELLO ||
      (version != SSL2_VERSION && HIBYTE(version) != TLS_MAJOR_VERSION)) {
    return std::nullopt;
  }
  return Layout{SSL2_HEADER_SIZE, length, std::max(SSL2_HEADER_SIZE + length, SSL2_HELLO_FIXED_PART)};
}

SECURITY_STATUS report_missing(SecBuffer& report, size_t count) {
  report = {static_cast<ULONG>(count), SECBUFFER_MISSING, nullptr};
  return SEC_E_INCOMPLETE_MESSAGE;
}

}  // namespace

SECURITY_STATUS tls_frame_token(SecBuffer& token, SecBuffer& report, TlsRecord& record) {
  report = NO_BUFFER;
  if (!token.pvBuffer || (token.BufferType != SECBUFFER_DATA && token.BufferType != SECBUFFER_TOKEN)) {
    return SEC_E_INTERNAL_ERROR;
  }
  const MutableBytes input = ssp_buffer_bytes(token);
  if (input.size() < RECORD_HEADER_SIZE) return report_missing(report, RECORD_HEADER_SIZE - input.size());

  std::optional<Layout> layout = tls_layout(ByteReader(input));
  if (!layout) layout = ssl2_layout(ByteReader(input));
  if (!layout) return SEC_E_INVALID_TOKEN;
  if (input.size() < layout->needed) return report_missing(report, layout->needed - input.size());

  record = {input.first(layout->header_size), input.subspan(layout->header_size, layout->body_size)};
  if (input.size() > record.size()) report = ssp_buffer(SECBUFFER_EXTRA, input.subspan(record.size()));
  token.cbBuffer = static_cast<ULONG>(record.size());
  return SEC_E_OK;
}
