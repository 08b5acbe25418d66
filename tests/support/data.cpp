#include "tests/support/data.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/machine.h"

namespace {

std::vector<DataSection> read_sections(const std::string& file_name, const std::string& title) {
  std::vector<DataSection> sections;
  std::ifstream file(built_file(file_name));
  bool wanted = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with('[')) {
      wanted = line == "[" + title + "]";
      if (wanted) sections.emplace_back();
    } else if (const size_t equals = line.find(" = "); wanted && equals != std::string::npos) {
      sections.back().fields[line.substr(0, equals)] = line.substr(equals + 3);
    }
  }
  if (sections.empty()) throw std::runtime_error("no [" + title + "] in " + file_name);
  return sections;
}

}  // namespace

ByteVector from_hex(std::string_view hex) {
  std::string digits(hex);
  std::erase(digits, ' ');
  if (digits.size() % 2 != 0) throw std::invalid_argument("half a byte in " + digits);
  ByteVector bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(Bytes bytes) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : bytes) hex += {DIGITS[byte >> 4], DIGITS[byte & 15]};
  return hex;
}

ByteVector operator+(ByteVector front, Bytes back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

ByteVector pattern(size_t length) {
  ByteVector bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

ByteVector DataSection::message() const {
  return has("pattern") ? pattern(std::stoul(text("pattern"))) : bytes("message");
}

std::vector<DataSection> known_answers(const std::string& kind) {
  return read_sections("known_answers.txt", kind);
}

DataSection published_parameter_set(const std::string& oid) {
  return read_sections("parameter_sets.txt", oid).front();
}

GuardedBytes::GuardedBytes(Bytes contents) {
  constexpr size_t PAGE = 4096;
  const size_t usable = (contents.size() / PAGE + 1) * PAGE;
  pages_.reset(VirtualAlloc(nullptr, usable + PAGE, MEM_RESERVE, PAGE_NOACCESS));
  if (!pages_ || !VirtualAlloc(pages_.get(), usable, MEM_COMMIT, PAGE_READWRITE)) throw std::bad_alloc();
  bytes_ = MutableBytes(static_cast<uint8_t*>(pages_.get()), usable).last(contents.size());
  copy_bytes(bytes_, contents);
}
