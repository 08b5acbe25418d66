#include "TesselAsn/values.h"

#include <utility>

#include "TesselAsn/blob.h"

namespace {

constexpr int NUMBERS_ONLY = 1;

bool is_ascii(Bytes text) {
  return std::ranges::all_of(text, [](uint8_t character) { return character <= SCHAR_MAX; });
}

bool set_contents(ASN1_STRING* string, Bytes contents, int type) {
  if (!asn_bytes_set(string, contents)) return false;
  string->type = type;
  return true;
}

bool set_text(ASN1_STRING* string, const char* characters, int length, int ascii_type) {
  if (!string || !characters) return false;
  const std::string_view text =
      length < 0 ? std::string_view(characters) : std::string_view(characters, static_cast<size_t>(length));
  if (is_ascii(text_bytes(text))) return set_contents(string, text_bytes(text), ascii_type);

  size_t size = 0;
  const BlobWideText wide = blob_ansi_to_utf16(text, size);
  if (!wide) return false;
  const MutableBytes octets(reinterpret_cast<uint8_t*>(wide.get()), size);
  for (size_t i = 0; i < size; i += sizeof(wchar_t)) std::swap(octets[i], octets[i + 1]);
  return set_contents(string, octets, V_ASN1_BMPSTRING);
}

}  // namespace

Asn<ASN1_OBJECT> asn_object_new(const char* dotted) {
  return Asn<ASN1_OBJECT>(dotted ? OBJ_txt2obj(dotted, NUMBERS_ONLY) : nullptr);
}

bool asn_object_text(const ASN1_OBJECT& object, OidText& dotted) {
  const int room = static_cast<int>(dotted.size());
  const int length = OBJ_obj2txt(dotted.data(), room, &object, NUMBERS_ONLY);
  return length > 0 && length < room;
}

Bytes asn_algor_parameters(const X509_ALGOR& algorithm) {
  const ASN1_TYPE* parameter = algorithm.parameter;
  return parameter && parameter->type == V_ASN1_SEQUENCE ? asn_bytes(parameter->value.sequence) : Bytes();
}

bool asn_directory_string_set(ASN1_STRING* string, const char* text, int length) {
  return set_text(string, text, length, V_ASN1_PRINTABLESTRING);
}

bool asn_display_text_set(ASN1_STRING* string, const char* text, int length) {
  return set_text(string, text, length, V_ASN1_VISIBLESTRING);
}

// Days and seconds apart, because time_t ends in 2038 on x86 and a UTCTime only in 2049.
ASN1_UTCTIME* asn_utctime_set_minute(ASN1_UTCTIME* string, int64_t seconds_since_1970) {
  constexpr int64_t MINUTE = 60;
  constexpr int64_t DAY = 24 * 60 * MINUTE;
  if (!std::in_range<int16_t>(seconds_since_1970 / DAY)) return nullptr;
  const int64_t seconds = seconds_since_1970 - (seconds_since_1970 % MINUTE + MINUTE) % MINUTE;
  return ASN1_UTCTIME_adj(string, 0, static_cast<int>(seconds / DAY), static_cast<long>(seconds % DAY));
}

bool asn_string_set_reversed(ASN1_STRING& string, Bytes little_endian) {
  if (!set_contents(&string, little_endian, string.type)) return false;
  std::ranges::reverse(asn_mutable_bytes(&string));
  return true;
}

bool asn_string_equals_reversed(const ASN1_STRING& string, Bytes little_endian) {
  const Bytes contents = asn_bytes(&string);
  return std::equal(contents.begin(), contents.end(), little_endian.rbegin(), little_endian.rend());
}

void asn_string_put_reversed(ByteWriter& out, const ASN1_STRING& string) {
  const Bytes contents = asn_bytes(&string);
  const MutableBytes room = out.reserve(contents.size());
  if (!room.empty()) std::ranges::reverse_copy(contents, room.begin());
}
