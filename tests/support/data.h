// Test data: byte strings, and the cases of tests/data.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/owned.h"

using ByteVector = std::vector<uint8_t>;

// Spaces between the bytes are allowed.
ByteVector from_hex(std::string_view hex);
std::string to_hex(Bytes bytes);

inline ByteVector to_vector(Bytes bytes) { return {bytes.begin(), bytes.end()}; }
ByteVector operator+(ByteVector front, Bytes back);

// The bytes i mod 251.
ByteVector pattern(size_t length);

// One [section] of a data file.
struct DataSection {
  std::map<std::string, std::string> fields;

  bool has(const std::string& name) const { return fields.contains(name); }
  const std::string& text(const std::string& name) const { return fields.at(name); }
  ByteVector bytes(const std::string& name) const { return from_hex(text(name)); }
  // The field "message", or the pattern of the length in the field "pattern".
  ByteVector message() const;
};

// The cases of one kind ("hash", "cipher", ...), and the published values of one parameter set. Both throw
// if there is none, so a loop over the cases cannot pass by being empty.
std::vector<DataSection> known_answers(const std::string& kind);
DataSection published_parameter_set(const std::string& oid);

// A copy of some bytes that ends right before a page without access: reading or writing past it faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(Bytes contents);
  MutableBytes bytes() const { return bytes_; }

 private:
  static void release(void* pages) { VirtualFree(pages, 0, MEM_RELEASE); }

  Owned<void, release> pages_;
  MutableBytes bytes_;
};
