// kcsupport.dll and kcrandom.dll, through the forwarding entries.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include "companions/common/caller.h"
#include "companions/common/locations.h"
#include "support/kcrandom.h"
#include "support/kcsupport.h"
#include "support/registry.h"
#include "tests/support/machine.h"

namespace {

class Companions : public testing::Test {
 protected:
  void SetUp() override {
    register_app_path("kcsupport.dll");
    register_app_path("kcrandom.dll");
    ASSERT_EQ(extlib_kcsupport_load(), KC_OK);
    ASSERT_EQ(extlib_kcrandom_load(), KC_OK);
  }

  void TearDown() override {
    extlib_kcrandom_unload(true);
    extlib_kcsupport_unload();
  }

  static std::vector<std::string> sections_of(const char* path) {
    std::vector<std::string> names;
    KcSearch* search = nullptr;
    EXPECT_EQ(support_registry_search_open(path, &search), KC_OK);
    char name[MAX_PATH];
    KcStatus status;
    while ((status = support_registry_get_section(search, sizeof name, name)) == KC_OK) names.push_back(name);
    EXPECT_EQ(status, 0x2000u);
    support_registry_search_close(&search);
    return names;
  }

  const ScratchKey root{HKEY_LOCAL_MACHINE, SUPPORT_REGISTRY_KEY};
};

TEST_F(Companions, ALocalValueLiesInTheUsersOwnBranch) {
  BYTE read[4];
  DWORD length = sizeof read;
  EXPECT_EQ(support_registry_get_hex(R"(\local\Random\Seed)", &length, read), 0x2000u);
  ASSERT_EQ(support_registry_put_hex(R"(\local\Random\Seed)", 3, pattern(3).data()), KC_OK);
  EXPECT_EQ(support_registry_get_hex(R"(\local\Random\Other)", &length, read), 0x2001u);

  const std::vector<std::string> users = sections_of(R"(\global\USERS)");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_TRUE(registry_open(HKEY_USERS, users[0].c_str(), KEY_READ)) << users[0];
  length = sizeof read;
  ASSERT_EQ(
      support_registry_get_hex((R"(\global\USERS\)" + users[0] + R"(\Random\Seed)").c_str(), &length, read),
      KC_OK);
  EXPECT_EQ(to_vector({read, length}), pattern(3));
}

// That is all that the key service's access list allows them.
TEST_F(Companions, AUserNeedsNoRightButToAddABranch) {
  void* descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;CI;0x2001C;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  const LocalMemory<void> owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  ACL* list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  const RegistryKey users = registry_create(root.get(), R"(global\USERS)", KEY_ALL_ACCESS);
  ASSERT_EQ(support_registry_put_acl(R"(\global\USERS)", list), KC_OK);
  EXPECT_FALSE(registry_open(root.get(), R"(global\USERS)", KEY_SET_VALUE));

  for (const DWORD size : {3, 4}) {
    EXPECT_EQ(support_registry_put_hex(R"(\local\Random\Seed)", size, pattern(size).data()), KC_OK);
    DWORD length = 0;
    EXPECT_EQ(support_registry_get_hex(R"(\local\Random\Seed)", &length, nullptr), KC_OK);
    EXPECT_EQ(length, size);
  }
  SetSecurityInfo(users.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                  nullptr);  // or it could not be deleted
}

TEST_F(Companions, ABranchThatAnotherUserMadeIsNeitherReadNorWritten) {
  ASSERT_EQ(support_registry_put_hex(R"(\local\Random\Seed)", 3, pattern(3).data()), KC_OK);
  const std::string path = std::string(R"(global\USERS\)") + caller_sid_text().get();
  const RegistryKey branch = registry_open(root.get(), path.c_str(), KEY_ALL_ACCESS);
  PSID other_user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-21-1-2-3-1234", &other_user));
  const LocalMemory<void> owned(other_user);
  ASSERT_EQ(SetSecurityInfo(branch.get(), SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, other_user, nullptr,
                            nullptr, nullptr),
            DWORD{ERROR_SUCCESS});

  BYTE read[4];
  DWORD length = sizeof read;
  EXPECT_EQ(support_registry_get_hex(R"(\local\Random\Seed)", &length, read), KC_E_FAILED);
  EXPECT_EQ(support_registry_put_hex(R"(\local\Random\Seed)", 3, pattern(3).data()), KC_E_FAILED);
}

TEST_F(Companions, TextsAreMeasuredThenRead) {
  registry_set_text(registry_create(root.get(), R"(CONFIG\KeyCarriers\card)", KEY_SET_VALUE).get(), "DLL",
                    "a.dll");
  EXPECT_EQ(sections_of(R"(\CONFIG\KeyCarriers\)"), std::vector<std::string>{"card"});

  char text[6];
  DWORD length = 0;
  ASSERT_EQ(support_registry_get_string(R"(\CONFIG\KeyCarriers\card\DLL)", &length, nullptr), KC_OK);
  ASSERT_EQ(length, 5u);
  ASSERT_EQ(support_registry_get_string(R"(\CONFIG\KeyCarriers\card\DLL)", &length, text), KC_OK);
  EXPECT_STREQ(text, "a.dll");

  ASSERT_EQ(support_resource_string(GetModuleHandleA(nullptr), 7, text, &length), KC_OK);
  EXPECT_STREQ(text, "seven");
  length = 4;
  EXPECT_NE(support_resource_string(GetModuleHandleA(nullptr), 7, text, &length), KC_OK);
  EXPECT_NE(support_resource_string(GetModuleHandleA(nullptr), 8, nullptr, &length), KC_OK);
}

TEST_F(Companions, TheRandomSourceIsOfKindFourAndDoesNotRepeatItself) {
  KcList* sources = nullptr;
  KcContext* source = nullptr;
  DWORD kind = 0;
  ASSERT_EQ(kcrandom_register_all(&sources), KC_OK);
  EXPECT_NE(kcrandom_find_mask(sources, &source, KC_RANDOM_KIND_SCARCE), KC_OK);
  ASSERT_EQ(kcrandom_find_mask(sources, &source, KC_RANDOM_ANY_KIND), KC_OK);
  ASSERT_EQ(kcrandom_type_get(source, &kind), KC_OK);
  EXPECT_EQ(kind, 4u);

  ByteVector first(32), second(32);
  EXPECT_EQ(kcrandom(source, 0, first.data()), KC_OK);
  EXPECT_EQ(kcrandom(source, 32, first.data()), KC_OK);
  EXPECT_EQ(kcrandom(source, 32, second.data()), KC_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(supsys_context_free(source), KC_OK);
  EXPECT_EQ(supsys_unregister_all(sources, TRUE), KC_OK);
}

}  // namespace
