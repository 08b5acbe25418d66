// The five key files of a container, read and written one at a time.
//
// Separate files are opened and closed here, and the offsets mean nothing. A streamed container holds the
// files back to back in the order of the table, and the caller keeps it open (car_with_stream).
#pragma once

#include "TesselAsn/key_files.h"
#include "carrier/errors.h"
#include "core/heaps.h"

// Where each lies in KEY_FILES.
enum KeyFileIndex { HEADER_FILE, PRIMARY_FILE, MASKS_FILE, PRIMARY2_FILE, MASKS2_FILE };

// No longer file is read or written, so that no carrier can exhaust the heaps.
constexpr size_t LONGEST_KEY_FILE = 64 * 1024;
// The front of a masks file's salt, which continues the mask as a state of the generator.
constexpr size_t SHORTEST_SALT = 12;

// Runs `bool work()` with the file open. A failure to close fails too.
template <class Work>
bool car_with_file(const Carrier& carrier, const char* mode, KeyFile file, Work work) {
  if (!car_check(carrier, kcmedia_file_open_a(carrier.reader, mode, file.name, file.number))) return false;
  if (work()) return car_check(carrier, kcmedia_file_close(carrier.reader));
  const LastErrorKeeper keep;
  kcmedia_file_close(carrier.reader);
  return false;
}

// The same with the whole container, if it is a streamed one.
template <class Work>
bool car_with_stream(const Carrier& carrier, const char* mode, Work work) {
  return carrier.separate_files ? work() : car_with_file(carrier, mode, WHOLE_CONTAINER, work);
}

struct HeaderAsRead {
  Asn<HeaderKeyFile> file;
  Asn1Block raw;  // the whole file
  Bytes body;     // within it: the ContainerHeader, which the MAC covers
};

// A file that is too short, too long or not DER is KC_E_INVALID_MEDIA; but a header whose contents do not
// decode is NTE_BAD_KEY_STATE.
bool car_read_header_file(const Carrier& carrier, HeaderAsRead& header);

// These advance the offset as soon as they know the file's length. The GOST_KEY_SIZE bytes of the encrypted
// key or of the mask are moved out of the record. A missing file is damage, as the header says that it is
// there.
Asn<PrimaryKeyFile> car_read_primary_file(const Carrier& carrier, KeyFileIndex index, DWORD& offset,
                                          MutableBytes key);
Asn<MasksKeyFile> car_read_masks_file(const Carrier& carrier, KeyFileIndex index, DWORD& offset,
                                      MutableBytes mask);

// Whether any file of either copy of the first key holds something: the carrier takes a file that was never
// written, or that an erase has reached throughout, for a missing one. A streamed container can only show
// itself whole. No file may be open.
bool car_copy_files_found(const Carrier& carrier, bool& found);

// Files are encoded first and written later, so that nothing can fail between two writes but the carrier.
// The key or mask is in the record only meanwhile.
Asn1Block car_encode_header_file(const HeaderKeyFile& file);
GeneralBlock car_encode_primary_file(PrimaryKeyFile& file, Bytes key);
SecretBlock car_encode_masks_file(MasksKeyFile& file, Bytes mask);

// A file that could not be written fails, whatever the carrier said: a carrier without files for the second
// copy shows when the store asks how much they take.
bool car_write_header_file(const Carrier& carrier, Bytes encoded);
bool car_write_primary_file(const Carrier& carrier, KeyFileIndex index, DWORD offset, Bytes encoded);
bool car_write_masks_file(const Carrier& carrier, KeyFileIndex index, DWORD offset, Bytes encoded);
