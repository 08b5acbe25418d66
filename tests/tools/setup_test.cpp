#include "tools/setup.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include "support/integrity_catalog.h"
#include "support/outside_library.h"
#include "support/registry.h"
#include "tests/support/process.h"

namespace {

constexpr char OID[] = "1.3.6.1.4.1.8129.99.1";
constexpr char FUNCTION[] = "SetupTestFunction";
constexpr DWORD EXTRA = 0x2E1E;

const CRYPT_OID_INFO* find_oid() {
  return CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, const_cast<char*>(OID), CRYPT_SIGN_ALG_OID_GROUP_ID);
}

class SetupLibrary : public testing::Test {
 protected:
  template <class Function>
  Function* exported(const char* name) const {
    Function* entry = nullptr;
    if (!extlib_bind(library.get(), name, entry)) throw std::runtime_error(name);
    return entry;
  }

  const Library library{LoadLibraryA(built_file("setup.dll").c_str())};
};

#define EXPORTED(name) exported<decltype(name)>(#name)

// The platform reads its registrations once in the life of a process.
TEST(NewProcess, DISABLED_FindsTheOid) {
  const CRYPT_OID_INFO* info = find_oid();
  ASSERT_TRUE(info);
  EXPECT_STREQ(info->pwszName, L"Caf\u00e9");
  EXPECT_EQ(info->Algid, 0x801Eu);
  EXPECT_EQ(to_hex({info->ExtraInfo.pbData, info->ExtraInfo.cbData}), "1e2e0000");
}

TEST(NewProcess, DISABLED_DoesNotFindTheOid) { EXPECT_FALSE(find_oid()); }

TEST_F(SetupLibrary, ARegisteredOidIsKnownToNewProcessesUntilItIsRemoved) {
  ASSERT_TRUE(EXPORTED(RegisterOIDInfo)(OID, "Caf\xE9", CRYPT_SIGN_ALG_OID_GROUP_ID, 0x801E, sizeof EXTRA,
                                        bytes_of(EXTRA).data()));
  EXPECT_EQ(run_test_in_new_process("NewProcess.DISABLED_FindsTheOid").exit_code, 0u);
  ASSERT_TRUE(EXPORTED(UnregisterOIDInfo)(OID, CRYPT_SIGN_ALG_OID_GROUP_ID));
  EXPECT_EQ(run_test_in_new_process("NewProcess.DISABLED_DoesNotFindTheOid").exit_code, 0u);
}

TEST_F(SetupLibrary, ARegisteredFunctionIsFoundUntilItIsRemoved) {
  const auto found = [] {
    void* address = nullptr;
    HCRYPTOIDFUNCADDR handle = nullptr;
    if (CryptGetOIDFunctionAddress(CryptInitOIDFunctionSet(FUNCTION, 0), X509_ASN_ENCODING, OID, 0, &address,
                                   &handle)) {
      CryptFreeOIDFunctionAddress(handle, 0);
    }
    return address;
  };
  ASSERT_TRUE(
      EXPORTED(RegisterOIDFunction)(built_file("setup.dll").c_str(), FUNCTION, OID, "GetFileVersion"));
  EXPECT_EQ(found(), exported<void>("GetFileVersion"));
  ASSERT_TRUE(EXPORTED(UnregisterOIDFunction)(FUNCTION, OID));
  EXPECT_EQ(found(), nullptr);
}

TEST_F(SetupLibrary, ANameThatDoesNotFitIsRefused) {
  const std::string name(260, 'n');
  EXPECT_FALSE(EXPORTED(RegisterOIDInfo)(OID, name.c_str(), CRYPT_SIGN_ALG_OID_GROUP_ID, 0, 0, nullptr));
  EXPECT_FALSE(EXPORTED(RegisterOIDFunction)(name.c_str(), FUNCTION, OID, nullptr));
}

TEST_F(SetupLibrary, RetagsACatalog) {
  const ScratchKey entry(HKEY_LOCAL_MACHINE, R"(SOFTWARE\Norvane\Catalog\nvcsp\setup)");
  registry_set_text(entry.get(), "Path", built_file("setup.dll").c_str());
  EXPECT_EQ(exported<decltype(setup_get_file_version)>("GetFileVersion")("nvcsp"), 1u);
  EXPECT_EQ(integr_check_all(nullptr, nullptr), 1u);
}

}  // namespace
