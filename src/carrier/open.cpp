// Opening, creating and deleting a container through the carrier library's dialog.
#include <cstring>

#include "carrier/dialog_steps.h"
#include "carrier/notice.h"
#include "carrier/resource_ids.h"
#include "support/kcsupport.h"
#include "support/own_module.h"
#include "support/text.h"

namespace {

struct Action {
  KcStatus (*step)(ContainerRequest* request);
  UINT prompt;
  UINT named_prompt;
  DWORD options;
  DWORD named_options;
};

constexpr Action CREATE = {car_create_step, CAR_STRING_CREATE, CAR_STRING_CREATE_NAMED, CONTAINER_OPTION_NEW,
                           CONTAINER_OPTION_NEW};
constexpr Action DESTROY = {car_delete_step, CAR_STRING_DELETE, CAR_STRING_DELETE_NAMED,
                            CONTAINER_OPTION_EXISTING | CONTAINER_OPTION_DELETE_UNNAMED,
                            CONTAINER_OPTION_EXISTING | CONTAINER_OPTION_NAMED};
constexpr Action OPEN = {car_open_step, CAR_STRING_OPEN, CAR_STRING_OPEN_NAMED, CONTAINER_OPTION_EXISTING,
                         CONTAINER_OPTION_EXISTING | CONTAINER_OPTION_NAMED};

const Action& choose_action(DWORD flags) {
  if (flags & CRYPT_NEWKEYSET) return CREATE;
  return flags & CRYPT_DELETEKEYSET ? DESTROY : OPEN;
}

HeapText load_string(UINT id) {
  DWORD length = 0;
  if (support_resource_string(own_module(), id, nullptr, &length) != KC_OK) return nullptr;
  HeapText text = car_text_buffer(length);
  return text && support_resource_string(own_module(), id, text.get(), &length) == KC_OK ? std::move(text)
                                                                                         : nullptr;
}

HeapText load_prompt(const Action& action, const char* name) {
  if (!name) return load_string(action.prompt);
  const HeapText format = load_string(action.named_prompt);
  if (!format) return nullptr;
  const size_t room = std::strlen(format.get()) + std::strlen(name);
  HeapText prompt = car_text_buffer(room);
  return prompt && text_format({prompt.get(), room + 1}, format.get(), name) ? std::move(prompt) : nullptr;
}

DWORD option_flags(const Action& action, const ContainerState& state) {
  return CONTAINER_OPTION_ALWAYS | (state.name ? action.named_options : action.options) |
         (state.acquire_flags & CRYPT_MACHINE_KEYSET ? CONTAINER_OPTION_MACHINE : CONTAINER_OPTION_USER) |
         (state.acquire_flags & CRYPT_SILENT ? CONTAINER_OPTION_SILENT : 0);
}

// The request has the caller's name and not the state's, which a step replaces.
bool run_dialog(const Action& action, ContainerState& state, const char* name) {
  const HeapText title = load_string(CAR_STRING_TITLE);
  const HeapText prompt = load_prompt(action, name);
  if (!title || !prompt) return fail(NTE_NO_MEMORY);

  const bool creating = &action == &CREATE;
  ContainerOptions options = {option_flags(action, state), creating};
  ContainerDialog dialog = {.request = {.size = sizeof(ContainerRequest),
                                        .owner = car_owner_window(&state.caller),
                                        .title = title.get(),
                                        .prompt = prompt.get(),
                                        .step = action.step,
                                        .name = name,
                                        .readers = state.module->readers,
                                        .action = creating ? CONTAINER_ACTION_CREATE : CONTAINER_ACTION_USE,
                                        .kind = CONTAINER_REQUEST_KIND,
                                        .options = &options},
                            .state = &state};
  const KcStatus status = kcmedia_wnd_context_login_a(&dialog.request);
  state.reader = dialog.request.reader;
  kcmedia_wnd_context_free_a(&dialog.request);
  return car_check({.reader = state.reader}, status);
}

}  // namespace

OwnedContainerState car_container_open(CarrierModule& module, const char* name, DWORD flags,
                                       RandomGenerator* generator, const VTableProvStruc* caller) {
  const Action& action = choose_action(flags);
  if ((flags & CRYPT_VERIFYCONTEXT) || (&action == &CREATE && (flags & CRYPT_SILENT))) {
    return fail(NTE_BAD_FLAGS);
  }
  if (!generator && &action != &DESTROY) return fail(NTE_BAD_KEY_STATE);
  OwnedContainerState state = car_state_create(module);
  if (!state) return fail(NTE_BAD_FLAGS);

  state->acquire_flags = flags;
  state->generator = generator;
  if (caller) state->caller = *caller;
  if (name && name[0] == '\0') name = nullptr;
  if (name) state->name = cspmem_text(name);
  if (name && !state->name) return fail(NTE_NO_MEMORY);

  if (!run_dialog(action, *state, name)) return nullptr;
  if (state->keys.any_protected()) car_read_notice(&state->caller);
  return state;
}
