// The Windows 9x key service goes on serving after a fault.
#include <atomic>
#include <future>

#include "tests/system/application.h"

namespace {

// Hashes, or signs, until a call fails. Every result before that must be right.
void work_until_refused(const char* container, std::atomic<int>& working) {
  const CryptProvider provider = container ? context_acquire(container, 0) : verifier();
  const Blob message = pattern(container ? 100 : 200'000);
  const Blob digest = hash_value(hash_of(provider, message));
  ++working;
  try {
    for (;;) {
      EXPECT_EQ(hash_value(hash_of(provider, message)), digest);
      if (container) sign(provider, message);
    }
  } catch (const std::runtime_error&) {
    BYTE byte = 0;
    EXPECT_ERROR(CryptGenRandom(provider, 1, &byte), NTE_BAD_UID);
  }
}

TEST(KeyService9x, AFaultAmongOtherOperationsCostsOnlyTheHandles) {
  install_suite({"-unattended", "-win9x"});
  const DWORD id = win9x_process_id(KEY_SERVICE_9X_NAMES);
  const Handle service = open_process(id);
  const TemporaryContainer container("survivor");
  const Blob public_key =
      key_to_blob(key_generate(context_acquire(container.name(), 0), AT_SIGNATURE), PUBLICKEYBLOB);

  for (int fault = 0; fault < 3; ++fault) {
    CryptProvider old = context_acquire(container.name(), 0);
    constexpr int WORKERS = 6;
    std::atomic<int> working = 0;
    std::vector<std::future<void>> workers;
    for (int i = 0; i < WORKERS; ++i) {
      workers.push_back(std::async(
          std::launch::async, [&, i] { work_until_refused(i % 2 ? container.name() : nullptr, working); }));
    }
    EXPECT_TRUE(eventually([&] { return working == WORKERS; }));
    {
      const BrokenRandomSource broken(id);
      CryptKey key;
      EXPECT_ERROR(CryptGenKey(old, AT_KEYEXCHANGE, 0, key.put()), NTE_FAIL);
    }
    for (auto& worker : workers) worker.get();

    EXPECT_EQ(use_container(container.name()), public_key);
    CryptKey key;
    EXPECT_ERROR(CryptGetUserKey(old, AT_SIGNATURE, key.put()), NTE_BAD_UID);
    EXPECT_ERROR(CryptReleaseContext(old.release(), 0), NTE_BAD_UID);
    ASSERT_EQ(WaitForSingleObject(service.get(), 0), DWORD{WAIT_TIMEOUT});
  }
}

}  // namespace
