#include "carrier/erase.h"

#include <algorithm>

#include "carrier/key_files.h"

namespace {

constexpr DWORD BLOCK_SIZE = 512;
constexpr DWORD PASSES = 3;
constexpr std::array<uint8_t, PASSES> FILE_FILLS = {0x00, 0xFF, 0x00};
constexpr DWORD STEPS_OF_FILES = std::tuple_size_v<KeyFileTable> * (PASSES + 1);

struct Erasure {
  const Carrier& carrier;
  KcStatus failure = KC_OK;  // the first reason why something was not overwritten

  KcStatus note(KcStatus status) {
    if (failure == KC_OK) failure = status;
    return status;
  }
};

bool is_hopeless(KcStatus status) { return status == KC_E_NO_MEDIA || status == KC_E_NO_MEMORY; }

DWORD block_count(DWORD length) { return length / BLOCK_SIZE + (length % BLOCK_SIZE != 0 ? 1 : 0); }

// Makes each step of a progress record `parts` steps, for as long as it lives.
class FinerProgress {
 public:
  FinerProgress(CarrierProgress* progress, DWORD parts) : progress_(progress) {
    if (!progress_) return;
    coarse_ = *progress_;
    progress_->total *= parts;
    progress_->done *= parts;
  }
  FinerProgress(const FinerProgress&) = delete;
  FinerProgress& operator=(const FinerProgress&) = delete;
  ~FinerProgress() {
    if (!progress_) return;
    progress_->total = coarse_.total;
    progress_->done = coarse_.done + 1;
  }

 private:
  CarrierProgress* progress_;
  CarrierProgress coarse_{};
};

// One pass over the open file, with a progress step for each block.
void overwrite(Erasure& erasure, DWORD length, uint8_t fill) {
  std::array<uint8_t, BLOCK_SIZE> block;
  block.fill(fill);
  for (DWORD index = 0; index < block_count(length); ++index) {
    const DWORD offset = index * BLOCK_SIZE;
    const DWORD size = std::min(BLOCK_SIZE, length - offset);
    const KcStatus written =
        erasure.note(kcmedia_file_write(erasure.carrier.reader, offset, size, block.data(), 0));
    if (is_hopeless(written) || erasure.note(car_progress_step(erasure.carrier)) != KC_OK) return;
  }
}

KcStatus open_in_place(const Carrier& carrier, KeyFile file, DWORD& length) {
  const KcStatus status = kcmedia_file_length_a(carrier.reader, file.name, file.number, &length);
  return status == KC_OK ? kcmedia_file_open_a(carrier.reader, "r+", file.name, file.number) : status;
}

// Anything but KC_OK ends the whole erase.
KcStatus erase_file(Erasure& erasure, KeyFile file) {
  const Carrier& carrier = erasure.carrier;
  DWORD length = 0;
  const KcStatus opened = open_in_place(carrier, file, length);
  if (opened == KC_OK) {
    for (const uint8_t fill : FILE_FILLS) {
      const FinerProgress blocks(carrier.progress, block_count(length));
      overwrite(erasure, length, fill);
    }
    erasure.note(kcmedia_file_close(carrier.reader));
  } else {
    if (is_hopeless(opened) || opened == KC_E_CANCELLED) return opened;
    if (opened != KC_E_NO_FILE) erasure.note(opened);
    if (const KcStatus stop = car_progress_step(carrier); stop != KC_OK) return stop;
  }

  if (opened != KC_E_NO_FILE) {
    const KcStatus removed = kcmedia_file_unlink_a(carrier.reader, file.name, file.number);
    if (is_hopeless(removed)) return removed;
  }
  return car_progress_step(carrier);
}

}  // namespace

bool car_erase_files(const Carrier& carrier) {
  const FinerProgress steps(carrier.progress, STEPS_OF_FILES);
  Erasure erasure = {carrier};
  for (const KeyFile file : KEY_FILES) {
    if (!car_check(carrier, erase_file(erasure, file))) return false;
  }
  return car_check(carrier, erasure.failure);
}

// Not with "w", which lets the carrier write a new file and leave the old one's bytes where they are.
bool car_erase_container(const Carrier& carrier) {
  DWORD length = 0;
  if (open_in_place(carrier, WHOLE_CONTAINER, length) != KC_OK) {
    return car_map_status(carrier, KC_E_INVALID_MEDIA);
  }

  const FinerProgress blocks(carrier.progress, PASSES * block_count(length));
  Erasure erasure = {carrier, length != 0 ? KC_OK : KC_E_INVALID_MEDIA};
  for (DWORD pass = 0; pass < PASSES; ++pass) overwrite(erasure, length, 0);
  erasure.note(kcmedia_file_close(carrier.reader));
  return car_check(carrier, erasure.failure);
}

bool car_container_erase(const Carrier& carrier, const ContainerRequest& request) {
  if (!(carrier.separate_files ? car_erase_files(carrier) : car_erase_container(carrier))) return false;
  if (!car_check(carrier, kcmedia_logout(carrier.reader))) return false;
  const KcStatus cleared = kcmedia_clear_a(carrier.reader, request.clear_first, request.clear_second,
                                           request.clear_third, request.clear_fourth, carrier.progress);
  return cleared == KC_E_NOT_SUPPORTED || car_check(carrier, cleared);
}
