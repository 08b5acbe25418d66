// That the hosts carry their tables, each in the languages in which the platform will look for it.
#include <gmock/gmock.h>

#include "support_address.h"
#include "tests/support/machine.h"

namespace {

constexpr WORD ENGLISH = 1033;
constexpr WORD RUSSIAN = 1049;

Library resources_of(const std::string& program) {
  return Library(LoadLibraryExA(built_file(program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

// The first block of a string table: 16 counted texts.
std::vector<std::wstring> strings_of(const std::string& program, WORD language) {
  const Library module = resources_of(program);
  const HRSRC block = FindResourceExA(module.get(), RT_STRING, MAKEINTRESOURCE(1), language);
  const auto* next = static_cast<const wchar_t*>(LockResource(LoadResource(module.get(), block)));
  std::vector<std::wstring> strings;
  for (; next && strings.size() < 16; next += 1 + *next) strings.emplace_back(next + 1, *next);
  return strings;
}

std::wstring event_text(const std::string& program, DWORD event, const wchar_t* insertion = L"") {
  DWORD_PTR argument = reinterpret_cast<DWORD_PTR>(insertion);
  wchar_t text[1024] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, resources_of(program).get(),
                 event, RUSSIAN, text, std::size(text), reinterpret_cast<va_list*>(&argument));
  return text;
}

TEST(HostResources, EveryStringExistsInBothLanguages) {
  const std::vector<size_t> nt_ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::pair<const char*, std::vector<size_t>> programs[] = {
      {"nvkeysrv.exe", nt_ids},
      {"nvinitsrv.exe", nt_ids},
      {"nvkeysrv9x.exe", {1, 2, 5}},
      {"nvloader.exe", {1, 2, 5, 8, 9, 10}},
  };
  for (const auto& [program, expected] : programs) {
    for (const WORD language : {ENGLISH, RUSSIAN}) {
      const std::vector<std::wstring> strings = strings_of(program, language);
      std::vector<size_t> ids;
      for (size_t id = 0; id < strings.size(); ++id) {
        if (!strings[id].empty()) ids.push_back(id);
      }
      ASSERT_EQ(ids, expected) << program << " " << language;
      EXPECT_EQ(strings[1].starts_with(L"Служба "), language == RUSSIAN) << program;
      EXPECT_EQ(std::ranges::count(strings[2], L'%'), 4) << program;
    }
  }
}

TEST(HostResources, TheLoaderNamesTheSupportAddress) {
  for (const WORD language : {ENGLISH, RUSSIAN}) {
    EXPECT_THAT(strings_of("nvloader.exe", language).at(8), testing::EndsWith(L" " SUPPORT_ADDRESS));
  }
}

TEST(HostResources, TheEventLogFindsATextForEveryEvent) {
  EXPECT_EQ(event_text("nvkeysrv.exe", 0x410401F4), L"Norvane CSP. Запущена служба nvkeysrv.\r\n");
  EXPECT_EQ(event_text("nvinitsrv.exe", 0x410301F6, L"5"),
            L"Norvane CSP. Поддержка Crypto API 2.0 восстановлена с попытки 5.\r\n");
  EXPECT_EQ(event_text("nvinitsrv.exe", 0xC1030135),
            L"Norvane CSP. Обнаружена ошибка поддержки Crypto API 2.0.\r\n"
            L"Возможно, не отвечает служба хранения ключей nvkeysrv.\r\n");
  for (const DWORD event : {0x410401F5u, 0xC104012Cu, 0xC104012Du}) {
    EXPECT_NE(event_text("nvkeysrv.exe", event), L"") << std::hex << event;
  }
  for (const DWORD event : {0x410301F4u, 0x410301F5u, 0xC103012Cu, 0xC103012Du, 0xC103012Fu, 0xC1030130u,
                            0xC1030131u, 0xC1030132u, 0xC1030133u}) {
    EXPECT_NE(event_text("nvinitsrv.exe", event), L"") << std::hex << event;
  }
}

}  // namespace
