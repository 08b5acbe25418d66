#include "reader/tlv.h"

#include "support/byte_stream.h"

namespace {

// As a tag this is invalid; as a length it starts the three-byte form, which no answer here is long enough
// for.
constexpr uint8_t SIMPLE_ESCAPE = 0xFF;

constexpr unsigned BER_TAG_NUMBER_BITS = 5;
constexpr uint8_t BER_TAG_NUMBER_MASK = (1 << BER_TAG_NUMBER_BITS) - 1;
constexpr uint8_t BER_LONG_FORM = 0x80;

}  // namespace

BOOL scard_simple_tlv_find(BYTE tag, DWORD& length, BYTE* value, DWORD available, const BYTE* data) {
  ByteReader in({data, available});
  uint8_t entry_tag = 0;
  Bytes entry;
  do {
    if (!in.u8(entry_tag) || !in.u8_prefixed(entry)) return FALSE;
    if (entry_tag == SIMPLE_ESCAPE || entry.size() == SIMPLE_ESCAPE) return FALSE;
  } while (entry_tag != tag);

  if (entry.size() > length) return FALSE;
  copy_bytes({value, length}, entry);
  length = static_cast<DWORD>(entry.size());
  return TRUE;
}

BOOL scard_ber_tlv_find(BYTE class_and_form, BYTE tag_number, BYTE inner_tag, DWORD& length, BYTE* value,
                        DWORD available, const BYTE* data) {
  ByteReader in({data, available});
  uint8_t identifier = 0;
  uint8_t content_length = 0;
  if (!in.u8(identifier) || !in.u8(content_length)) return FALSE;
  if (identifier >> BER_TAG_NUMBER_BITS != class_and_form) return FALSE;
  if ((identifier & BER_TAG_NUMBER_MASK) != tag_number) return FALSE;

  // The search runs to the end of the data, not only to the end of the template.
  const Bytes rest = in.rest();
  if (content_length >= BER_LONG_FORM || content_length > rest.size()) return FALSE;
  return scard_simple_tlv_find(inner_tag, length, value, static_cast<DWORD>(rest.size()), rest.data());
}
