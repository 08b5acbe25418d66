#include "tests/support/dialog.h"

#include <stdexcept>

#include "tests/support/process.h"

namespace {

constexpr int MESSAGE_BOX_TEXT = 0xFFFF;

std::wstring text_of(HWND window) {
  wchar_t text[2048] = {};
  SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// A dialog becomes visible only after it has filled in its controls.
HWND find_dialog(const std::wstring& caption) {
  HWND window = nullptr;
  do {
    window = FindWindowExW(nullptr, window, L"#32770", caption.empty() ? nullptr : caption.c_str());
  } while (window && !IsWindowVisible(window));
  return window;
}

}  // namespace

bool dialog_is_shown() { return find_dialog(L"") != nullptr; }

Dialog::Dialog(const std::wstring& caption) {
  if (!eventually([&] { return (window_ = find_dialog(caption)) != nullptr; })) {
    throw std::runtime_error("no dialog is shown");
  }
}

Dialog::~Dialog() {
  if (!IsWindow(window_)) return;
  PostMessageW(window_, WM_CLOSE, 0, 0);
  eventually([&] { return !IsWindow(window_); }, std::chrono::seconds(10));
}

std::wstring Dialog::caption() const { return text_of(window_); }

std::wstring Dialog::text(int control) const { return text_of(GetDlgItem(window_, control)); }

std::wstring Dialog::message() const { return text(MESSAGE_BOX_TEXT); }

void Dialog::type(int control, const std::wstring& text) const {
  if (!SendDlgItemMessageW(window_, control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()))) {
    throw std::runtime_error("the dialog has no such control");
  }
}

void Dialog::press(int button) const {
  PostMessageW(window_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window_, button)));
  if (!eventually([&] { return !IsWindow(window_); })) throw std::runtime_error("the dialog stays");
}
