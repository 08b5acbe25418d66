#include "support/byte_stream.h"

bool ByteReader::skip(size_t count) {
  Bytes skipped;
  return view(count, skipped);
}

bool ByteReader::view(size_t count, Bytes& field) {
  if (count > rest_.size()) return false;
  field = rest_.first(count);
  rest_ = rest_.subspan(count);
  return true;
}

bool ByteReader::bytes(MutableBytes copy) {
  Bytes field;
  if (!view(copy.size(), field)) return false;
  copy_bytes(copy, field);
  return true;
}

bool ByteReader::prefixed(size_t width, Bytes& field) {
  ByteReader ahead = *this;
  size_t length = 0;
  if (!ahead.number(width, length) || !ahead.view(length, field)) return false;
  *this = ahead;
  return true;
}

MutableBytes ByteWriter::reserve(size_t count) {
  const size_t start = size_;
  size_ = count > SIZE_MAX - size_ ? SIZE_MAX : size_ + count;
  return size_ <= buffer_.size() ? buffer_.subspan(start, count) : MutableBytes();
}

void ByteWriter::bytes(Bytes field) {
  const MutableBytes room = reserve(field.size());
  if (!room.empty()) copy_bytes(room, field);
}

void ByteWriter::number(size_t width, size_t value) {
  if (value >> (8 * width) != 0) number_cut_ = true;
  for (uint8_t& digit : reserve(width)) digit = static_cast<uint8_t>(value >> (8 * --width));
}

void ByteWriter::prefixed(size_t width, Bytes field) {
  number(width, field.size());
  bytes(field);
}
