#include "support/outside_library.h"

#include <gmock/gmock.h>

#include "support/app_paths.h"
#include "support/kcmedia.h"
#include "support/kcrandom.h"
#include "support/kcsupport.h"
#include "support/registry.h"
#include "tests/support/machine.h"

namespace {

constexpr char PROBE[] = "probe_library.dll";
constexpr const char* LIBRARIES[] = {"kcmedia.dll", "kcsupport.dll", "kcrandom.dll"};

class OutsideLibrary : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : LIBRARIES) ASSERT_TRUE(apppath_set_default(name, built_file(PROBE).c_str()));
  }

  void TearDown() override {
    for (const char* name : LIBRARIES) apppath_delete_key(name);
    apppath_delete_key(PROBE);
    while (loaded()) FreeLibrary(GetModuleHandleA(PROBE));
  }

  static bool loaded() { return GetModuleHandleA(PROBE) != nullptr; }
};

TEST_F(OutsideLibrary, TheBareNameIsTriedOnlyOnRequestAndOnlyWithoutAnEntry) {
  EXPECT_FALSE(extlib_load_app_path(PROBE, 0));
  EXPECT_TRUE(extlib_load_app_path(PROBE, EXTLIB_BARE_NAME_FALLBACK));

  ASSERT_TRUE(apppath_create_key(PROBE));
  EXPECT_FALSE(extlib_load_app_path(PROBE, EXTLIB_BARE_NAME_FALLBACK));
  ASSERT_TRUE(apppath_set_default(PROBE, ""));
  EXPECT_FALSE(extlib_load_app_path(PROBE, EXTLIB_BARE_NAME_FALLBACK));
  ASSERT_TRUE(registry_set_word(apppath_open_key(PROBE, KEY_SET_VALUE).get(), nullptr, 1));
  EXPECT_FALSE(extlib_load_app_path(PROBE, EXTLIB_BARE_NAME_FALLBACK));
}

TEST_F(OutsideLibrary, ArgumentsAndResultsPassUnchanged) {
  ASSERT_EQ(extlib_kcsupport_load(), KC_OK);
  KcWord seen[8] = {};
  EXPECT_EQ(supsys_register(1, 2, 3, 4, 5, 6, 7, 8, reinterpret_cast<KcWord>(seen)), 9u);
  EXPECT_THAT(seen, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  extlib_kcsupport_unload();
  EXPECT_FALSE(loaded());
}

TEST_F(OutsideLibrary, AMissingLibraryOrExportIsAStatus) {
  ASSERT_TRUE(apppath_set_default("kcrandom.dll", "C:\\nowhere.dll"));
  EXPECT_EQ(extlib_kcrandom_load(), 0x1002u);
  EXPECT_EQ(kcrandom_level_set(1, 2), 0x1004u);
  extlib_kcrandom_unload(true);

  ASSERT_EQ(extlib_kcmedia_load(), KC_OK);
  SetLastError(5);
  EXPECT_EQ(kcmedia_file_read(nullptr, 0, 0, nullptr, 0), 0x1004u);
  EXPECT_EQ(kcmedia_wnd_passwd_free2_a(0), 0u);
  EXPECT_EQ(supsys_function_n(0, 0), 0xFFFFFFFF);
  EXPECT_EQ(GetLastError(), 5u);
  extlib_kcmedia_unload(true);
}

TEST_F(OutsideLibrary, TheLastReleaseForgetsTheEntryPoints) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(extlib_kcmedia_load(), KC_OK);
    ASSERT_EQ(extlib_kcmedia_load(), KC_OK);
    extlib_kcmedia_unload(true);
    EXPECT_EQ(kcmedia_unique_default_clear(), 77u);
    extlib_kcmedia_unload(true);
    EXPECT_FALSE(loaded());
    EXPECT_EQ(kcmedia_unique_default_clear(), KC_E_NOT_SUPPORTED);
  }
}

TEST_F(OutsideLibrary, TheRandomLibraryIsFreedOnlyByTheLastRelease) {
  ASSERT_EQ(extlib_kcrandom_load(), KC_OK);
  ASSERT_EQ(extlib_kcrandom_load(), KC_OK);
  EXPECT_EQ(kcrandom_level_set(4, 2), 42u);
  extlib_kcrandom_unload(true);
  extlib_kcrandom_unload(true);
  EXPECT_EQ(kcrandom_level_set(4, 2), KC_E_NOT_SUPPORTED);

  ASSERT_TRUE(loaded());
  FreeLibrary(GetModuleHandleA(PROBE));
  EXPECT_FALSE(loaded());
}

}  // namespace
