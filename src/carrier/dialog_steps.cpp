#include "carrier/dialog_steps.h"

#include "carrier/erase.h"
#include "carrier/stored.h"
#include "carrier/unique_name.h"
#include "support/kcsupport.h"

namespace {

struct Step {
  DWORD progress_steps;
  bool unlocks;  // after a success; otherwise the library does
  KcStatus (*work)(ContainerState& state, const Carrier& carrier, const ContainerRequest& request);
};

KcStatus verdict(bool accepted) { return accepted ? KC_OK : KC_E_INVALID_MEDIA; }

KcStatus read_flag(KcContext* reader, DWORD number, bool& flag) {
  BOOL value = FALSE;
  const KcStatus status = supsys_flag(reader, CARRIER_FLAG_GROUP, number, &value);
  flag = value != FALSE;
  return status;
}

KcStatus connect(ContainerState& state, const ContainerRequest& request, DWORD progress_steps) {
  KcStatus status = KC_OK;
  if (CarrierProgress* progress = request.progress) {
    progress->done = 1;
    progress->total = progress_steps;
    status = progress->callback(progress);
  }
  state.reader = request.reader;
  if (status == KC_OK) status = read_flag(state.reader, CARRIER_SEPARATE_FILES, state.separate_files);
  if (status == KC_OK) status = read_flag(state.reader, CARRIER_HAS_UNIQUE_NAME, state.has_unique_name);
  if (status == KC_OK) status = read_flag(state.reader, CARRIER_SETS_UNIQUE_NAME, state.sets_unique_name);
  if (status != KC_OK) return status;

  if (request.password && request.password[0] != '\0') {
    state.password = cspmem_text<HEAP_SECRET>(request.password);
    if (!state.password) return KC_E_NO_MEMORY;
  }
  return request.options->flags & CONTAINER_OPTION_NO_UNIQUE_NAME ? KC_OK : car_unique_name_read(state);
}

void disconnect(ContainerState& state) {
  state.reader = nullptr;
  state.unique_name.reset();
  state.password.reset();
}

// After a failed probe: what the carrier holds is no header that could be read.
bool header_damaged() { return last_error_is(ERROR_INVALID_MEDIA) || last_error_is(NTE_BAD_KEY_STATE); }

// A carrier that merely could not be read may well hold a container. One whose header is damaged holds it
// while any file of its first key holds something; without them there is nothing to lose.
bool is_blank(const ContainerState& state, const Carrier& carrier) {
  if (car_container_probe(state, carrier, HEADER_READABLE)) return car_fail(carrier, NTE_EXISTS);
  if (last_error_is(NTE_BAD_KEYSET)) return true;  // neither a header nor a copy
  bool found = false;
  if (!header_damaged() || !car_copy_files_found(carrier, found)) return false;
  return !found || car_fail(carrier, NTE_EXISTS);
}

// A container whose header cannot be read at all is erased too: only the carrier tells whose it is.
bool is_erasable(const ContainerState& state, const Carrier& carrier) {
  if (car_container_probe(state, carrier, HEADER_NAMED)) return true;
  if (!header_damaged()) return false;
  if (!car_container_probe(state, carrier, HEADER_READABLE)) return header_damaged();
  // It reads, but has no name, and the carrier bears another.
  return car_map_status(carrier, KC_E_INVALID_MEDIA);
}

// The carrier is renamed only once it is known not to hold another container.
KcStatus create_container(ContainerState& state, const Carrier& carrier,
                          const ContainerRequest& /*request*/) {
  if (!is_blank(state, carrier)) return verdict(false);
  SetLastError(ERROR_SUCCESS);
  if (const KcStatus status = car_unique_name_write(state, carrier); status != KC_OK) return status;

  StoredContainer stored = {.name = cspmem_text(state.name.get())};
  return verdict(stored.name && car_keys_init(stored.keys) &&
                 car_keys_store(state, carrier, stored, STORE_HEADER));
}

KcStatus delete_container(ContainerState& state, const Carrier& carrier, const ContainerRequest& request) {
  return verdict(is_erasable(state, carrier) && car_container_erase(carrier, request));
}

KcStatus open_container(ContainerState& state, const Carrier& carrier, const ContainerRequest& /*request*/) {
  StoredContainer stored{};
  if (!car_keys_load(state, carrier, stored) || !car_keys_store(state, carrier, stored, STORE_FIRST_COPY)) {
    return verdict(false);
  }
  state.name = std::move(stored.name);
  state.keys = std::move(stored.keys);
  return KC_OK;
}

constexpr Step CREATE_STEP = {5, true, create_container};
constexpr Step DELETE_STEP = {2, false, delete_container};
constexpr Step OPEN_STEP = {8, true, open_container};

// A fault in the step leaves the reader with the state, whose destruction releases the reader's lock.
KcStatus run(const Step& step, ContainerRequest& request) {
  ContainerState& state = *reinterpret_cast<ContainerDialog&>(request).state;
  disconnect(state);
  KcStatus status = connect(state, request, step.progress_steps);
  const Carrier carrier = {request.reader, state.separate_files, request.message, request.progress};
  if (car_check(carrier, status)) status = step.work(state, carrier, request);

  if (status != KC_OK) {
    disconnect(state);
  } else if (step.unlocks) {
    kcmedia_unlock(state.reader);
  }
  return status;
}

}  // namespace

KcStatus car_create_step(ContainerRequest* request) { return run(CREATE_STEP, *request); }
KcStatus car_delete_step(ContainerRequest* request) { return run(DELETE_STEP, *request); }
KcStatus car_open_step(ContainerRequest* request) { return run(OPEN_STEP, *request); }
