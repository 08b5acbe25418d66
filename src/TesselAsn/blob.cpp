#include "TesselAsn/blob.h"

#include "TesselAsn/values.h"

namespace {

// Fills the room that was reserved for a record, if there was any.
template <PlainData T>
void fill(MutableBytes room, const T& record) {
  if (!room.empty()) copy_bytes(room, bytes_of(record));
}

using Record6Slots = std::array<const uint8_t*, std::tuple_size_v<BlobRecord6>>;

}  // namespace

int blob_counted_i2d(const CRYPT_DATA_BLOB* der, uint8_t** cursor) {
  if (!der || der->cbData > INT_MAX) return 0;
  if (cursor) *cursor = std::copy_n(der->pbData, der->cbData, *cursor);
  return static_cast<int>(der->cbData);
}

const uint8_t* blob_bytes_put(ByteWriter& out, Bytes bytes) {
  blob_append(out, bytes);
  return out.ok() ? out.written().last(bytes.size()).data() : nullptr;
}

const uint8_t* blob_counted_put(ByteWriter& out, Bytes bytes) {
  const MutableBytes room = out.reserve(sizeof(CRYPT_DATA_BLOB));
  CRYPT_DATA_BLOB counted;
  wipe(mutable_bytes_of(counted));  // its padding is copied too
  counted.cbData = static_cast<DWORD>(bytes.size());
  counted.pbData = const_cast<BYTE*>(blob_bytes_put(out, bytes));
  fill(room, counted);
  return out.ok() ? room.data() : nullptr;
}

const uint8_t* blob_flatten_record6(ByteWriter& out, const BlobRecord6& record) {
  Record6Slots slots;
  const MutableBytes room = out.reserve(sizeof slots);
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = blob_counted_put(out, record[i]);
  fill(room, slots);
  return out.ok() ? room.data() : nullptr;
}

// Goes by the lengths, not by the addresses: this may run before the checksum of the block has been
// verified, and damage must not lead outside it.
Bytes blob_record6_field(Bytes flat, size_t index) {
  ByteReader in(flat);
  Bytes field;
  if (!in.skip(sizeof(Record6Slots))) return {};
  for (size_t i = 0; i <= index; ++i) {
    CRYPT_DATA_BLOB counted;
    if (!in.record(counted) || !in.view(counted.cbData, field)) return {};
  }
  return field;
}

void blob_free(void* block) { OPENSSL_free(block); }

BlobWideText blob_ansi_to_utf16(std::string_view text, size_t& byte_length) {
  if (text.empty() || text.size() >= INT_MAX) return nullptr;
  BlobWideText wide(static_cast<wchar_t*>(OPENSSL_zalloc((text.size() + 1) * sizeof(wchar_t))));
  if (!wide) return nullptr;
  const int length = static_cast<int>(text.size());
  const int converted = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), length, wide.get(), length);
  if (converted <= 0) return nullptr;
  byte_length = static_cast<size_t>(converted) * sizeof(wchar_t);
  return wide;
}

int blob_pkey_type(int type) {
  switch (type) {
    case NID_rsaEncryption:
    case NID_rsa: return NID_rsaEncryption;
    case NID_dhKeyAgreement: return NID_dhKeyAgreement;
    case NID_dsaWithSHA:
    case NID_dsa_2:
    case NID_dsaWithSHA1_2:
    case NID_dsaWithSHA1:
    case NID_dsa: return NID_dsa;
    default: return NID_undef;
  }
}

Asn<X509_ALGOR> blob_algid_adopt(const char* dotted_oid, Asn<ASN1_STRING> parameters, int type) {
  const bool holds_a_string = type > V_ASN1_BOOLEAN && type != V_ASN1_NULL && type != V_ASN1_OBJECT;
  Asn<X509_ALGOR> identifier = asn_new<X509_ALGOR>();
  if (!parameters || !holds_a_string || !identifier ||
      !asn_set(identifier->algorithm, asn_object_new(dotted_oid)) ||
      !asn_set(identifier->parameter, asn_new<ASN1_TYPE>())) {
    return nullptr;
  }
  parameters->type = type;
  ASN1_TYPE_set(identifier->parameter, type, parameters.release());
  return identifier;
}
