#include "carrier/key_files.h"

#include "paramset/keyasn.h"

namespace {

// What is read to learn a file's length. The last two are the shortest sound files of their kinds.
constexpr size_t HEADER_PROBE = 10;
constexpr size_t PRIMARY_PROBE = 42;
constexpr size_t MASKS_PROBE = 56;

template <class Work>
bool with_key_file(const Carrier& carrier, const char* mode, KeyFileIndex index, Work work) {
  return carrier.separate_files ? car_with_file(carrier, mode, KEY_FILES[index], work) : work();
}

bool read_bytes(const Carrier& carrier, size_t offset, MutableBytes data) {
  if (data.empty()) return true;
  const KcStatus status = kcmedia_file_read(carrier.reader, static_cast<DWORD>(offset),
                                            static_cast<DWORD>(data.size()), data.data(), 0);
  return car_check(carrier, status == KC_E_END_OF_FILE ? KC_E_INVALID_MEDIA : status);
}

bool peek_sequence(Bytes input, AsnHeader& header) {
  return asn_header_peek(input, header) && header.tag == V_ASN1_SEQUENCE && !header.indefinite &&
         header.content_size <= LONGEST_KEY_FILE - header.size;
}

template <size_t ProbeSize, HeapClass Class>
bool read_whole(const Carrier& carrier, KeyFileIndex index, DWORD& offset, HeapBlock<Class>& contents) {
  const DWORD start = carrier.separate_files ? 0 : offset;
  return with_key_file(carrier, "r", index, [&]() -> bool {
    Wiped<std::array<uint8_t, ProbeSize>> probe;
    AsnHeader outer;
    if (!read_bytes(carrier, start, probe)) return false;
    if (!peek_sequence(probe, outer) || outer.size + outer.content_size < ProbeSize) {
      return car_map_status(carrier, KC_E_INVALID_MEDIA);
    }

    contents = HeapBlock<Class>(outer.size + outer.content_size);
    if (!contents) return car_map_status(carrier, KC_E_NO_MEMORY);
    offset += static_cast<DWORD>(contents.size());
    copy_bytes(contents.bytes(), probe);
    return read_bytes(carrier, start + ProbeSize, contents.bytes().subspan(ProbeSize));
  });
}

// The first element inside the outer SEQUENCE; empty unless it is a whole SEQUENCE itself.
Bytes header_body(Bytes file) {
  AsnHeader outer;
  AsnHeader inner;
  ByteReader in(file);
  Bytes body;
  const bool found = peek_sequence(file, outer) && in.skip(outer.size) && peek_sequence(in.rest(), inner) &&
                     in.view(inner.size + inner.content_size, body);
  return found ? body : Bytes();
}

bool holds(const ASN1_STRING* member, size_t size) { return asn_bytes(member).size() >= size; }

// A primary or masks file, whose secret member is moved to `destination`.
template <size_t ProbeSize, HeapClass Class, class File>
Asn<File> read_copy_file(const Carrier& carrier, KeyFileIndex index, DWORD& offset,
                         ASN1_STRING* File::*member, MutableBytes destination) {
  HeapBlock<Class> contents;
  if (!read_whole<ProbeSize>(carrier, index, offset, contents)) {
    if (last_error_is(NTE_BAD_KEYSET)) return car_map_status(carrier, KC_E_INVALID_MEDIA);
    return nullptr;
  }
  Asn<File> file = asn_decode<File>(contents.bytes());
  if (!file || !holds((*file).*member, GOST_KEY_SIZE) || !holds(file->mac, GOST_MAC_SIZE)) {
    return car_map_status(carrier, KC_E_INVALID_MEDIA);
  }
  const MutableBytes secret = asn_mutable_bytes((*file).*member).first(GOST_KEY_SIZE);
  copy_bytes(destination, secret);
  wipe(secret);
  return file;
}

template <HeapClass Class, class File>
HeapBlock<Class> encode(const File& file) {
  HeapBlock<Class> encoded(asn_size(file));
  ByteWriter out(encoded.bytes());
  return encoded && asn_write(out, file) ? std::move(encoded) : HeapBlock<Class>();
}

template <HeapClass Class, class File>
HeapBlock<Class> encode_with_secret(const File& file, ASN1_STRING& member, Bytes secret) {
  if (!keyasn_octets_put(member, secret)) return {};
  HeapBlock<Class> encoded = encode<Class>(file);
  wipe(asn_mutable_bytes(&member).first(secret.size()));
  return encoded;
}

bool write_whole(const Carrier& carrier, KeyFileIndex index, DWORD offset, Bytes encoded) {
  return with_key_file(carrier, "w", index, [&] {
    return car_check(carrier, kcmedia_file_write(carrier.reader, carrier.separate_files ? 0 : offset,
                                                 static_cast<DWORD>(encoded.size()), encoded.data(), 0));
  });
}

KcStatus find_written(const Carrier& carrier, KeyFile file) {
  const KcStatus opened = kcmedia_file_open_a(carrier.reader, "v", file.name, file.number);
  return opened == KC_OK ? kcmedia_file_close(carrier.reader) : opened;
}

}  // namespace

bool car_copy_files_found(const Carrier& carrier, bool& found) {
  const std::span<const KeyFile> files =
      carrier.separate_files ? std::span(KEY_FILES).subspan(PRIMARY_FILE) : std::span(&WHOLE_CONTAINER, 1);
  found = false;
  for (const KeyFile file : files) {
    const KcStatus status = find_written(carrier, file);
    found = status == KC_OK;
    if (status != KC_E_NO_FILE) return car_check(carrier, status);
  }
  return true;
}

bool car_read_header_file(const Carrier& carrier, HeaderAsRead& header) {
  DWORD offset = 0;
  if (!read_whole<HEADER_PROBE>(carrier, HEADER_FILE, offset, header.raw)) return false;
  header.body = header_body(header.raw.bytes());
  if (header.body.empty()) return car_map_status(carrier, KC_E_INVALID_MEDIA);

  header.file = asn_decode<HeaderKeyFile>(header.raw.bytes());
  if (!header.file) return car_fail(carrier, NTE_BAD_KEY_STATE);
  return true;
}

Asn<PrimaryKeyFile> car_read_primary_file(const Carrier& carrier, KeyFileIndex index, DWORD& offset,
                                          MutableBytes key) {
  return read_copy_file<PRIMARY_PROBE, HEAP_GENERAL>(carrier, index, offset, &PrimaryKeyFile::key, key);
}

Asn<MasksKeyFile> car_read_masks_file(const Carrier& carrier, KeyFileIndex index, DWORD& offset,
                                      MutableBytes mask) {
  Asn<MasksKeyFile> file =
      read_copy_file<MASKS_PROBE, HEAP_SECRET>(carrier, index, offset, &MasksKeyFile::mask, mask);
  if (file && !holds(file->salt, SHORTEST_SALT)) return car_map_status(carrier, KC_E_INVALID_MEDIA);
  return file;
}

Asn1Block car_encode_header_file(const HeaderKeyFile& file) { return encode<HEAP_ASN1>(file); }

GeneralBlock car_encode_primary_file(PrimaryKeyFile& file, Bytes key) {
  return encode_with_secret<HEAP_GENERAL>(file, *file.key, key);
}

SecretBlock car_encode_masks_file(MasksKeyFile& file, Bytes mask) {
  return encode_with_secret<HEAP_SECRET>(file, *file.mask, mask);
}

bool car_write_header_file(const Carrier& carrier, Bytes encoded) {
  return write_whole(carrier, HEADER_FILE, 0, encoded);
}

bool car_write_primary_file(const Carrier& carrier, KeyFileIndex index, DWORD offset, Bytes encoded) {
  return write_whole(carrier, index, offset, encoded);
}

bool car_write_masks_file(const Carrier& carrier, KeyFileIndex index, DWORD offset, Bytes encoded) {
  return write_whole(carrier, index, offset, encoded);
}
