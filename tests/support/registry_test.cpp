#include "support/registry.h"

#include <gtest/gtest.h>

#include "support/app_paths.h"
#include "tests/support/machine.h"

namespace {

TEST(Registry, ATextIsTerminatedOrRefusedHoweverItWasStored) {
  const ScratchKey key(HKEY_CURRENT_USER, "Software\\RegistryTest");
  const ByteVector bare = from_hex("61626364");
  RegSetValueExA(key.get(), "bare", 0, REG_BINARY, bare.data(), 4);
  ASSERT_TRUE(registry_set_text(key.get(), "text", "abcd"));

  for (const char* name : {"bare", "text"}) {
    for (size_t room = 0; room <= 6; ++room) {
      const GuardedBytes buffer(ByteVector(room, 'x'));
      const std::span text(reinterpret_cast<char*>(buffer.bytes().data()), room);
      EXPECT_EQ(registry_get_text(key.get(), name, text), room > 4) << name << room;
      if (room > 0) {
        EXPECT_STREQ(text.data(), room > 4 ? "abcd" : "");
      }
    }
  }
}

TEST(AppPaths, AnEntryIsWrittenReadAndRemoved) {
  char text[32];
  EXPECT_FALSE(apppath_get_default("some.exe", text));
  EXPECT_TRUE(last_error_is(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(apppath_delete_value("some.exe", "Path"));

  ASSERT_TRUE(apppath_create_key("some.exe"));
  EXPECT_TRUE(apppath_delete_value("some.exe", "Path"));
  ASSERT_TRUE(apppath_set_default("some.exe", "C:\\some.exe"));
  ASSERT_TRUE(apppath_set_value("some.exe", "Path", "C:\\"));

  const RegistryKey key = registry_open(
      HKEY_LOCAL_MACHINE, R"(Software\Microsoft\Windows\CurrentVersion\App Paths\some.exe)", KEY_READ);
  ASSERT_TRUE(key && registry_get_text(key.get(), nullptr, text));
  EXPECT_STREQ(text, "C:\\some.exe");
  ASSERT_TRUE(apppath_get_value("some.exe", "Path", text));
  EXPECT_STREQ(text, "C:\\");

  EXPECT_TRUE(apppath_delete_key("some.exe"));
  EXPECT_TRUE(apppath_delete_key("some.exe"));
  EXPECT_FALSE(apppath_get_default("some.exe", text));
}

// A key path has 256 bytes with its terminating zero.
TEST(AppPaths, AKeyPathTooLongFailsInsteadOfNamingAnotherKey) {
  const std::string above = R"(Software\Microsoft\Windows\CurrentVersion\App Paths\)";
  const std::string longest(256 - 1 - above.size(), 'n');
  char text[32];
  ASSERT_TRUE(apppath_set_default(longest.c_str(), "C:\\some.exe"));
  EXPECT_TRUE(apppath_get_default(longest.c_str(), text));
  EXPECT_STREQ(text, "C:\\some.exe");
  EXPECT_TRUE(apppath_delete_key(longest.c_str()));
  for (const size_t length : {longest.size() + 1, size_t{230}}) {
    EXPECT_FALSE(apppath_set_default(std::string(length, 'n').c_str(), "C:\\some.exe")) << length;
  }
}

}  // namespace
