#include "carrier/notice.h"

#include <array>

#include "carrier/resource_ids.h"
#include "support/last_error.h"
#include "support/own_module.h"

namespace {

constexpr int LONGEST_NOTICE = 255;

void show_notice(HWND dialog, UINT string_id) {
  std::array<char, LONGEST_NOTICE + 1> text{};
  LoadStringA(own_module(), string_id, text.data(), LONGEST_NOTICE + 1);
  SetDlgItemTextA(dialog, CAR_NOTICE_TEXT_CONTROL, text.data());

  const HICON icon = LoadIconA(own_module(), MAKEINTRESOURCEA(CAR_NOTICE_ICON));
  for (const WPARAM size : {ICON_BIG, ICON_SMALL}) {
    SendMessageA(dialog, WM_SETICON, size, reinterpret_cast<LPARAM>(icon));
  }
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM word, LPARAM parameter) {
  if (message == WM_INITDIALOG) {
    const auto* string_id = reinterpret_cast<const UINT*>(parameter);
    if (string_id && *string_id != 0) show_notice(dialog, *string_id);
    return TRUE;
  }
  const WORD command = LOWORD(word);
  if (message == WM_COMMAND && (command == IDOK || command == IDCANCEL)) EndDialog(dialog, command);
  return FALSE;
}

}  // namespace

HWND car_owner_window(const VTableProvStruc* caller) {
  HWND window = nullptr;
  if (caller && caller->FuncReturnhWnd) caller->FuncReturnhWnd(&window);
  return window;
}

void car_read_notice(const VTableProvStruc* caller) {
  car_information_dialog(car_owner_window(caller), CAR_STRING_READ_NOTICE);
}

void car_write_notice_dialog(const VTableProvStruc* caller) {
  car_information_dialog(car_owner_window(caller), CAR_STRING_WRITE_NOTICE);
}

void car_information_dialog(HWND owner, UINT string_id) {
  const LastErrorKeeper keep;
  DialogBoxParamA(own_module(), MAKEINTRESOURCEA(CAR_NOTICE_DIALOG), owner, dialog_procedure,
                  reinterpret_cast<LPARAM>(&string_id));
}
