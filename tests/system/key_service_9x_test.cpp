// The Windows 9x key service goes on serving after a fault, and ends only when its calls have.
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>

#include "tests/support/key_media.h"
#include "tests/system/application.h"

namespace {

class KeyService9x : public testing::Test {
 protected:
  static void SetUpTestSuite() { install_suite({"-unattended", "-win9x"}); }
};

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

TEST_F(KeyService9x, AFaultAmongOtherOperationsCostsOnlyTheHandles) {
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

// The lock under which the carrier library writes the containers below one folder.
class CarrierLock {
 public:
  explicit CarrierLock(const std::string& root)
      : file_(file_handle(CreateFileA((root + "\\containers.lock").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, 0, nullptr))) {
    OVERLAPPED start = {};
    check(file_ && LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start), "LockFileEx");
  }
  CarrierLock(const CarrierLock&) = delete;
  ~CarrierLock() { UnlockFile(file_.get(), 0, 0, 1, 0); }

 private:
  Handle file_;
};

TEST_F(KeyService9x, AStopWaitsForTheKeyStoreInProgress) {
  const ScratchMedia media;
  const Handle service = open_process(win9x_process_id(KEY_SERVICE_9X_NAMES));
  const TemporaryContainer container("stopped");
  const CryptProvider provider = context_acquire(container.name(), 0);

  // While the test holds the lock, the new key is made but cannot be stored. Should the test fail, the lock
  // goes first and the call can end.
  std::future<BOOL> store;
  std::optional<CarrierLock> lock(std::in_place,
                                  std::filesystem::path(media.folder()).parent_path().string());
  store = std::async(std::launch::async, [&] {
    CryptKey key;
    return CryptGenKey(provider, AT_KEYEXCHANGE, 0, key.put());
  });
  EXPECT_EQ(store.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
  EXPECT_EQ(run_program({built_file("nvkeysrv9x.exe"), "-stopserver"}).exit_code, 0u);
  EXPECT_EQ(WaitForSingleObject(service.get(), 3000), DWORD{WAIT_TIMEOUT});

  lock.reset();
  EXPECT_TRUE(store.get());
  EXPECT_EQ(WaitForSingleObject(service.get(), 30'000), DWORD{WAIT_OBJECT_0});
  // The loader starts it again.
  ASSERT_TRUE(eventually([] { return win9x_process_id(KEY_SERVICE_9X_NAMES) != 0; }));
  CryptKey key;
  EXPECT_TRUE(CryptGetUserKey(context_acquire(container.name(), 0), AT_KEYEXCHANGE, key.put()));
}

}  // namespace
