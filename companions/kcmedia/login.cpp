// kcmedia.dll's login call: finds the container's carrier, and asks for a password where one is needed.
#include <windows.h>

#include <lmcons.h>

#include <array>

#include "companions/kcmedia/context.h"
#include "companions/kcmedia/settings.h"
#include "companions/kcmedia/user_interface.h"
#include "support/container_request.h"
#include "support/kcmedia.h"

namespace {

struct Refusal {
  DWORD reason;
  KcStatus status;
};

// A step refuses with one status whatever went wrong. These reasons are worth telling apart.
constexpr Refusal REFUSALS[] = {
    {ERROR_INVALID_PASSWORDNAME, KC_E_WRONG_PASSWORD},  {static_cast<DWORD>(NTE_BAD_KEYSET), KC_E_NO_FILE},
    {static_cast<DWORD>(NTE_EXISTS), KC_E_FILE_EXISTS}, {static_cast<DWORD>(NTE_NO_MEMORY), KC_E_NO_MEMORY},
    {ERROR_HANDLE_DISK_FULL, KC_E_END_OF_FILE},         {ERROR_IO_DEVICE, KC_E_DEVICE},
    {ERROR_NO_MEDIA_IN_DRIVE, KC_E_NO_MEDIA},           {ERROR_WRITE_PROTECT, KC_E_WRITE_PROTECT},
};

KcStatus explain_refusal(KcStatus status, DWORD reason) {
  for (const Refusal& refusal : REFUSALS) {
    if (refusal.reason == reason) return refusal.status;
  }
  return status;
}

// The default container bears the user's logon name.
std::string container_name(const ContainerRequest& request) {
  if (request.name && request.name[0] != '\0') return request.name;
  std::array<char, UNLEN + 1> user;
  DWORD size = user.size();
  return GetUserNameA(user.data(), &size) ? user.data() : "";
}

KcStatus find_reader(const MediaTarget& target, const MediaReader*& found) {
  for (const MediaReader* reader : media_readers()) {
    found = reader;
    const KcStatus status = reader->claim(target);
    if (status != KC_E_NO_MEDIA) return status;
  }
  return target.creating ? KC_E_NO_MEDIA : KC_E_NO_FILE;
}

KcStatus run_step(ContainerRequest& request, KcContext& reader, const char* password) {
  std::array<char, CARRIER_MESSAGE_SIZE + 1> message{};
  request.message = message.data();
  request.progress = nullptr;
  request.reader = &reader;
  request.password = password;

  SetLastError(ERROR_SUCCESS);
  const KcStatus status = request.step(&request);
  const DWORD reason = GetLastError();

  request.message = nullptr;
  request.reader = nullptr;
  request.password = nullptr;
  return status == KC_OK ? KC_OK : explain_refusal(status, reason);
}

// The lock is held for the step alone, and so never while the user is being asked.
KcStatus attempt(ContainerRequest& request, const MediaReader& reader, const MediaTarget& target,
                 const char* password) {
  OwnedMediaContext context;
  KcStatus status = media_context_connect(reader, target, password, context);
  if (status == KC_OK) status = kcmedia_lock(&context->common);
  if (status == KC_OK) status = run_step(request, context->common, reader.has_pin ? "" : password);
  if (status != KC_OK) return status;

  if (context->locked) kcmedia_unlock(&context->common);
  request.reader = &context.release()->common;
  return KC_OK;
}

bool wants_password(KcStatus status) {
  return status == KC_E_PASSWORD_REQUIRED || status == KC_E_WRONG_PASSWORD;
}

KcStatus login(ContainerRequest& request) {
  const MediaTarget target = {.name = container_name(request),
                              .machine = (request.options->flags & CONTAINER_OPTION_MACHINE) != 0,
                              .creating = request.options->creating != FALSE,
                              .may_ask = !(request.options->flags & CONTAINER_OPTION_SILENT) &&
                                         media_setting_word(MEDIA_UNATTENDED_VALUE, 0) == 0,
                              .carrier = media_setting_text(MEDIA_CARRIER_VALUE, MEDIA_CARRIER_FOLDER)};
  if (target.name.empty()) return KC_E_NO_FILE;
  const MediaReader* reader = nullptr;
  KcStatus status = find_reader(target, reader);
  if (status != KC_OK) return status;

  if (!reader->has_pin && !(target.creating && target.may_ask)) {
    status = attempt(request, *reader, target, "");
    if (!wants_password(status)) return status;
  }
  if (!target.may_ask) return KC_E_PASSWORD_REQUIRED;

  for (bool again = false;; again = true) {
    Wiped<PasswordText> password;
    status = password_dialog_ask(request, reader->has_pin, again, password);
    if (status == KC_OK) status = attempt(request, *reader, target, password.data());
    if (!wants_password(status)) return status;
  }
}

}  // namespace

KcStatus kcmedia_wnd_context_login_a(ContainerRequest* request) {
  if (!request || request->size < sizeof *request || !request->step || !request->options) {
    return KC_E_INVALID_PARAMETER;
  }
  request->reader = nullptr;
  return media_export([&] { return login(*request); });
}

// Nothing of the library's stays in the record: the password is wiped before the login call returns.
KcStatus kcmedia_wnd_context_free_a(ContainerRequest* request) {
  return request ? KC_OK : KC_E_INVALID_PARAMETER;
}
