// The user's part in a real dialog or message box. The window may belong to another process; one of the
// test's own must be shown by another thread (std::async).
#pragma once

#include <windows.h>

#include <string>

// Whether any dialog is on the screen now.
bool dialog_is_shown();

class Dialog {
 public:
  // Waits for a dialog with this caption, or for any. Throws if none comes.
  explicit Dialog(const std::wstring& caption = L"");
  Dialog(const Dialog&) = delete;
  // Closes it if it is still there, so that a failed test does not hang.
  ~Dialog();

  HWND window() const { return window_; }
  std::wstring caption() const;
  std::wstring text(int control) const;
  // What a message box says.
  std::wstring message() const;

  void type(int control, const std::wstring& text) const;
  // Presses a button that ends the dialog, and waits until it is gone.
  void press(int button) const;

 private:
  HWND window_ = nullptr;
};
