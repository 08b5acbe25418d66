// The bounded reader and writer that all bytes from and for the outside go through.
#pragma once

#include "support/bytes.h"

// Takes fields off the front of a span. A read that does not fit fails and consumes nothing.
// Numbers are big-endian, as on the wire, unless the name says otherwise.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(Bytes input) : rest_(input) {}

  Bytes rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

  [[nodiscard]] bool u8(uint8_t& value) { return number(1, value); }
  [[nodiscard]] bool u16(uint16_t& value) { return number(2, value); }
  [[nodiscard]] bool u24(uint32_t& value) { return number(3, value); }
  [[nodiscard]] bool u32_le(uint32_t& value) { return record(value); }

  [[nodiscard]] bool skip(size_t count);
  [[nodiscard]] bool view(size_t count, Bytes& field);
  [[nodiscard]] bool bytes(MutableBytes copy);

  template <PlainData T>
  [[nodiscard]] bool record(T& value) {
    return bytes(mutable_bytes_of(value));
  }

  // A field that its length precedes.
  [[nodiscard]] bool u8_prefixed(Bytes& field) { return prefixed(1, field); }
  [[nodiscard]] bool u16_prefixed(Bytes& field) { return prefixed(2, field); }
  [[nodiscard]] bool u24_prefixed(Bytes& field) { return prefixed(3, field); }

 private:
  template <class T>
  bool number(size_t width, T& value) {
    Bytes digits;
    if (!view(width, digits)) return false;
    value = 0;
    for (const uint8_t digit : digits) value = static_cast<T>(value << 8 | digit);
    return true;
  }

  bool prefixed(size_t width, Bytes& field);

  Bytes rest_;
};

// Appends fields to a fixed buffer. What does not fit is counted but not written, so a builder needs no
// checks of its own, and one run on a writer without a buffer measures its output.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(MutableBytes buffer) : buffer_(buffer) {}

  // The length of everything appended, whether it fitted or not.
  size_t size() const { return size_; }
  // Whether everything fitted: the fields into the buffer and the numbers into their fields.
  bool ok() const { return size_ <= buffer_.size() && !number_cut_; }
  // The output; empty unless ok().
  MutableBytes written() const { return ok() ? buffer_.first(size_) : MutableBytes(); }

  void u8(size_t value) { number(1, value); }
  void u16(size_t value) { number(2, value); }
  void u24(size_t value) { number(3, value); }
  void u32_le(uint32_t value) { record(value); }

  void bytes(Bytes field);
  // Room for a field that the caller fills in; empty if it does not fit.
  MutableBytes reserve(size_t count);

  template <PlainData T>
  void record(const T& value) {
    bytes(bytes_of(value));
  }

  void u8_prefixed(Bytes field) { prefixed(1, field); }
  void u16_prefixed(Bytes field) { prefixed(2, field); }
  void u24_prefixed(Bytes field) { prefixed(3, field); }

 private:
  void number(size_t width, size_t value);
  void prefixed(size_t width, Bytes field);

  MutableBytes buffer_;
  size_t size_ = 0;
  bool number_cut_ = false;
};
