#include "companions/kcmedia/user_interface.h"

#include "companions/common/text_query.h"
#include "companions/kcmedia/resource_ids.h"
#include "support/kcmedia.h"
#include "support/own_module.h"

namespace {

struct Question {
  const ContainerRequest& request;
  bool pin;
  bool again;
  PasswordText& password;
};

void label_as_pin(HWND dialog) {
  std::array<char, CARRIER_MESSAGE_SIZE> label{};
  LoadStringA(own_module(), PIN_LABEL_STRING, label.data(), CARRIER_MESSAGE_SIZE);
  SetDlgItemTextA(dialog, PASSWORD_LABEL_CONTROL, label.data());
}

void show_question(HWND dialog, const Question& question) {
  SetWindowTextA(dialog, question.request.title);
  SetDlgItemTextA(dialog, PASSWORD_PROMPT_CONTROL, question.request.prompt);
  SendDlgItemMessageA(dialog, PASSWORD_EDIT_CONTROL, EM_LIMITTEXT, LONGEST_PASSWORD, 0);
  if (question.pin) label_as_pin(dialog);
  if (question.again) ShowWindow(GetDlgItem(dialog, PASSWORD_WRONG_CONTROL), SW_SHOW);
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM word, LPARAM parameter) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, parameter);
    show_question(dialog, *reinterpret_cast<Question*>(parameter));
    return TRUE;
  }
  const WORD command = LOWORD(word);
  if (message != WM_COMMAND || (command != IDOK && command != IDCANCEL)) return FALSE;

  PasswordText& password = reinterpret_cast<Question*>(GetWindowLongPtrA(dialog, DWLP_USER))->password;
  GetDlgItemTextA(dialog, PASSWORD_EDIT_CONTROL, password.data(), static_cast<int>(password.size()));
  EndDialog(dialog, command);
  return TRUE;
}

}  // namespace

KcStatus password_dialog_ask(const ContainerRequest& request, bool pin, bool again, PasswordText& password) {
  Question question = {request, pin, again, password};
  switch (DialogBoxParamA(own_module(), MAKEINTRESOURCEA(PASSWORD_DIALOG), request.owner, dialog_procedure,
                          reinterpret_cast<LPARAM>(&question))) {
    case IDOK: return KC_OK;
    case IDCANCEL: return KC_E_CANCELLED;
    default: return KC_E_FAILED;
  }
}

KcStatus kcmedia_error_a(KcContext* /*reader*/, KcStatus status, DWORD* length, char* text) {
  std::array<char, CARRIER_MESSAGE_SIZE> loaded{};
  if (status > MAXWORD || LoadStringA(own_module(), status, loaded.data(), CARRIER_MESSAGE_SIZE) == 0) {
    LoadStringA(own_module(), KC_E_FAILED, loaded.data(), CARRIER_MESSAGE_SIZE);
  }
  return text_query_answer(loaded.data(), text, length);
}
