// The password dialog and the notices as real windows. The program runs once in each language.
#include "tests/support/dialog.h"

#include <future>

#include "carrier/notice.h"
#include "companions/kcmedia/resource_ids.h"
#include "tests/carrier/bench.h"

namespace {

constexpr int NOTICE_TEXT = 2000;
constexpr int NOTICE_ICON = 2001;

std::wstring in_language(const wchar_t* english, const wchar_t* russian) {
  return std::getenv("EXPECT_RUSSIAN") ? russian : english;
}

template <class Work>
auto meanwhile(Work work) {
  return std::async(std::launch::async, work);
}

std::future<std::string> open_meanwhile(DWORD flags = 0) {
  return meanwhile([=] { return OpenContainer(flags, "R&D 5%s").contents(); });
}

void answer(const std::wstring& prompt, bool after_a_wrong_one, const std::wstring& password,
            int button = IDOK) {
  const Dialog dialog;
  EXPECT_EQ(dialog.caption(), in_language(L"Carrier medias", L"Выбор ключевого носителя"));
  EXPECT_EQ(dialog.text(PASSWORD_PROMPT_CONTROL), prompt);
  EXPECT_EQ(dialog.text(IDCANCEL), in_language(L"Cancel", L"Отмена"));
  EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog.window(), PASSWORD_WRONG_CONTROL)) != FALSE, after_a_wrong_one);
  dialog.type(PASSWORD_EDIT_CONTROL, password);
  dialog.press(button);
}

void close_notice(const std::wstring& text, int button = IDOK) {
  const Dialog dialog;
  EXPECT_EQ(dialog.caption(), in_language(L"Information", L"Информация"));
  EXPECT_EQ(dialog.text(NOTICE_TEXT), text);
  EXPECT_NE(SendDlgItemMessageA(dialog.window(), NOTICE_ICON, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(SendMessageA(dialog.window(), WM_GETICON, ICON_BIG, 0) != 0, !text.empty());
  dialog.press(button);
}

// A window that nobody expects makes a test wait for ever, and so fail.
using Dialogs = ContainerBench;

TEST_F(Dialogs, APasswordIsAskedForAtCreationAndThenUntilItIsRight) {
  const std::wstring create =
      in_language(L"Insert empty carrier media R&D 5%s.", L"Вставьте чистый ключевой носитель R&D 5%s.");
  const std::wstring open =
      in_language(L"Insert key carrier media R&D 5%s.", L"Вставьте ключевой носитель R&D 5%s.");
  const std::wstring secret = in_language(L"sésame", L"сезам");
  media.set(MEDIA_UNATTENDED_VALUE, 0);

  auto result = open_meanwhile(CRYPT_NEWKEYSET);
  answer(create, false, secret, IDCANCEL);
  EXPECT_EQ(result.get(), error_contents(ERROR_CANCELLED));
  EXPECT_EQ(open_meanwhile().get(), error_contents(NTE_BAD_KEYSET));

  result = open_meanwhile(CRYPT_NEWKEYSET);
  answer(create, false, secret);
  EXPECT_EQ(result.get(), "over 30.1 31.1");
  EXPECT_EQ(open_meanwhile(CRYPT_NEWKEYSET).get(), error_contents(NTE_EXISTS));

  result = open_meanwhile();
  answer(open, false, L"wrong");
  answer(open, true, L"");
  {
    // The carrier is not locked while the user thinks.
    const Dialog waiting;
    EXPECT_EQ(open_meanwhile(CRYPT_SILENT).get(), error_contents(ERROR_INVALID_PASSWORDNAME));
    answer(open, true, secret);
  }
  EXPECT_EQ(result.get(), "over 30.1 31.1");

  EXPECT_EQ(open_meanwhile(CRYPT_DELETEKEYSET).get(), "over 30.1 31.1");
  result = open_meanwhile(CRYPT_NEWKEYSET);
  answer(create, false, L"");
  EXPECT_EQ(result.get(), "over 30.1 31.1");
  EXPECT_EQ(open_meanwhile().get(), "over 30.1 31.1");
}

TEST_F(Dialogs, TheUserIsToldWhenAProtectedKeyIsWrittenOrRead) {
  const std::wstring read = in_language(L"Program read secret carrier media.",
                                        L"Произошло чтение ключевой информации с секретного носителя.");
  const std::wstring written = in_language(L"Program write to secret carrier media.",
                                           L"Произошла запись информации на секретный ключевой носитель.");
  for (const bool protected_first : {true, false}) {
    OpenContainer box(CRYPT_NEWKEYSET);
    if (!protected_first) {
      ASSERT_TRUE(box.store_key(EXCHANGE, 'X'));
    }
    auto done = meanwhile([&] { return box.store_key(SIGNATURE, 'A', USUAL_SETS, CRYPT_USER_PROTECTED); });
    close_notice(written);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(box.store_key(EXCHANGE, 'B'));
    done = meanwhile([&] { return box.store_certificate(EXCHANGE, "b"); });
    close_notice(written);
    EXPECT_TRUE(done.get());

    done = meanwhile([] { return static_cast<bool>(OpenContainer()); });
    close_notice(read, IDCANCEL);
    EXPECT_TRUE(done.get());
    EXPECT_FALSE(OpenContainer(CRYPT_SILENT));

    EXPECT_TRUE(box.store_key(SIGNATURE, 'C'));
    EXPECT_TRUE(OpenContainer(CRYPT_SILENT) && OpenContainer(CRYPT_DELETEKEYSET));
  }

  const auto blank = meanwhile([] { car_information_dialog(nullptr, 0); });
  close_notice(L"");
}

}  // namespace
