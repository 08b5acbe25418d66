// Callers who ask for more than there is. They must be refused: a heap that runs out stops the kernel.
#include <list>
#include <thread>

#include "kernel/kernel.h"
#include "tests/kernel/keys.h"
#include "tests/support/core_setup.h"
#include "tests/support/key_media.h"

namespace {

constexpr size_t LONGEST_SEED = 0x4000;

class Exhaustion : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(service_exit_count(), 0);
    EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), S_OK);
  }

  const ScratchMedia media;
};

// A caller of its own for each context, so that only the limit of all callers together can stop them.
DWORD caller_for(size_t context_number) { return static_cast<DWORD>(context_number + 1000); }

TEST_F(Exhaustion, HandlesRunOutWhileThoseThatExistGoOnWorking) {
  std::vector<Context> contexts;
  std::vector<Key> keys;
  for (size_t i = 0; i < 8; ++i) {
    const ActingFor caller(caller_for(i));
    contexts.emplace_back();
    keys.push_back(generate_key(contexts.back(), ALGID_GOST_CIPHER));
  }
  const Hash first = create_hash(contexts[0], ALGID_GOST_MAC, keys[0]);
  int made = 0;
  while (despite_chance(
      [&] { return create_hash_error(contexts[made % 8], ALGID_GOST_MAC, keys[made % 8]) == S_OK; })) {
    ++made;
  }
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
  EXPECT_GT(made, 10'000);
  EXPECT_EQ(kernel_handle_count(), MAX_LIVE_HANDLES);  // all in use: the refusal came neither early nor late
  const ActingFor newcomer(caller_for(8));
  EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_NO_MEMORY);
  EXPECT_EQ(generate_error(contexts[1], ALGID_GOST_CIPHER), NTE_FAIL);
  encrypt(keys[0], SOME_KEY, true, first);
}

// Hashes of these two kinds fill the share of handles first and the share of memory first.
TEST_F(Exhaustion, ACallerThatHoldsItsShareIsRefusedWhileTheOthersGoOn) {
  for (const ALG_ID algorithm : std::array<ALG_ID, 2>{CALG_SHA1, ALGID_GOST_MAC}) {
    SCOPED_TRACE(algorithm);
    const ActingFor greedy(1);
    const Context context;
    const Key key = generate_key(context, ALGID_GOST_CIPHER);
    const HCRYPTKEY mac_key = algorithm == ALGID_GOST_MAC ? HCRYPTKEY(key) : 0;
    std::vector<HCRYPTHASH> made;
    for (HCRYPTHASH hash = 0;
         despite_chance([&] { return CPCreateHash(context, algorithm, mac_key, 0, &hash); });) {
      made.push_back(hash);
    }
    EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
    EXPECT_GT(made.size(), 2'000u);
    EXPECT_LT(made.size(), 0x4000u / 4);  // a quarter of the handles
    if (algorithm == CALG_SHA1) {
      EXPECT_EQ(made.size() + 2, 0x4000u / 4);  // with the context and its key
    }
    EXPECT_EQ(acquisition_error(nullptr, CRYPT_VERIFYCONTEXT), NTE_NO_MEMORY);
    encrypt(key, SOME_KEY);
    {
      const ActingFor other(2);
      const Context others;
      EXPECT_EQ(create_hash_error(others, CALG_SHA1), S_OK);
      EXPECT_EQ(generate_error(others, ALGID_GOST_CIPHER), S_OK);
    }
    for (const HCRYPTHASH hash : made) CPDestroyHash(context, hash);
    EXPECT_EQ(create_hash_error(context, algorithm, mac_key), S_OK);  // what went is the caller's again
  }
}

// Seeds fill a caller's share of memory long before its share of handles. The share is a quarter of what all
// callers may have together, so the next caller finds as much room as the first did.
TEST_F(Exhaustion, ACallerHoldsAQuarterOfTheMemoryThatCallersShare) {
  const ByteVector seed(LONGEST_SEED);
  std::list<Context> contexts;
  std::list<Key> masters;
  std::list<Hash> seeded;
  for (DWORD caller = 1; caller <= 2; ++caller) {
    const ActingFor acting(caller);
    const Context& context = contexts.emplace_back();
    const Key& master = masters.emplace_back(master_key(context));
    size_t seeds = 0;
    for (HCRYPTHASH hash = 0; CPCreateHash(context, CALG_TLS1PRF, master, 0, &hash); ++seeds) {
      if (seeded.emplace_back(context, hash).set_blob(HP_TLS1PRF_SEED, seed) != S_OK) break;
    }
    EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
    // The last seed may pass the share: a request is weighed before it is met.
    EXPECT_LE(seeds * LONGEST_SEED, HEAP_SHARE_OF_CALLERS / 4 + LONGEST_SEED) << caller;
    EXPECT_GT(seeds * LONGEST_SEED, HEAP_SHARE_OF_CALLERS / 5) << caller;
  }
}

TEST_F(Exhaustion, ContextsRunOutEvenOnAContainerWithLargeCertificates) {
  for (const char* container : {"large", static_cast<const char*>(nullptr)}) {
    if (container) {
      const Context context(container, CRYPT_NEWKEYSET);
      ASSERT_EQ(generate_key(context, AT_SIGNATURE).set_blob(KP_CERTIFICATE, pattern(60'000)), S_OK);
    }
    std::vector<HCRYPTPROV> held;
    HCRYPTPROV provider = 0;
    const DWORD flags = container ? 0 : CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET;
    while (despite_chance([&] {
      const ActingFor caller(caller_for(held.size() % 64));
      return CPAcquireContext(&provider, container, flags, nullptr);
    })) {
      held.push_back(provider);
    }
    EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
    EXPECT_GT(held.size(), container ? 50u : 2000u);
    for (const HCRYPTPROV each : held) CPReleaseContext(each, 0);
  }
}

// Keys and hashes of every kind, which the release is left to destroy; in a container also copies of its
// keys, and a signature.
void fill(HCRYPTPROV provider, bool container) {
  Key key = generate_key(provider, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE);
  Key master = master_key(provider);
  Key kek = wrapping_key(provider);
  Hash hash = create_hash(provider);
  Hash mac = create_hash(provider, ALGID_GOST_MAC, key);
  Hash prf = create_hash(provider, CALG_TLS1PRF, master);
  hash_more(hash, SOME_KEY);
  hash_more(mac, SOME_KEY);
  EXPECT_EQ(prf.set_blob(HP_TLS1PRF_SEED, SOME_KEY), S_OK);
  Key others[] = {generate_key(provider, ALGID_EPHEMERAL_EXCHANGE), derive_key(hash),
                  import_key(provider, export_key(key, SIMPLEBLOB, kek), kek), duplicate(key)};
  if (container) {
    user_key(provider, AT_KEYEXCHANGE).release();
    GostSignature signature;
    DWORD length = signature.size();
    EXPECT_TRUE(CPSignHash(provider, hash, AT_SIGNATURE, nullptr, 0, signature.data(), &length));
  }
  for (Key* each : {&key, &master, &kek}) each->release();
  for (Key& each : others) each.release();
  for (Hash* each : {&hash, &mac, &prf}) each->release();
}

// The context's lock is held while a call on another thread waits for it and the context is released. That
// call then holds the last reference.
void release_while_a_call_waits(HCRYPTPROV provider) {
  ProviderContext& context = record_of(provider);
  std::thread waiting;
  {
    const LockGuard busy(context.lock);
    waiting =
        std::thread([provider] { EXPECT_EQ(error_of(CPGenRandom(provider, 0, nullptr)), NTE_BAD_UID); });
    while (context.references < 2) std::this_thread::yield();
    EXPECT_TRUE(CPReleaseContext(provider, 0));
  }
  waiting.join();
}

// A client that keeps a context while it opens and closes others has one account all along, so that whatever
// a context left charged to it would add up until the client was refused. Each round also fails to open a
// container that is not there, which releases the context that the acquisition had made.
TEST_F(Exhaustion, ContextsThatComeAndGoLeaveTheirCallersAccountAsItWas) {
  {
    const Context container("kept", CRYPT_NEWKEYSET);
    ASSERT_EQ(generate_key(container, AT_SIGNATURE).set_blob(KP_CERTIFICATE, pattern(2000)), S_OK);
    generate_key(container, AT_KEYEXCHANGE);
  }
  using Ending = void (*)(HCRYPTPROV provider);
  const std::pair<const char*, Ending> endings[] = {
      {"release", [](HCRYPTPROV provider) { EXPECT_TRUE(CPReleaseContext(provider, 0)); }},
      {"release refused first",
       [](HCRYPTPROV provider) {
         EXPECT_EQ(error_of(CPReleaseContext(provider, 1)), NTE_BAD_FLAGS);
         EXPECT_TRUE(CPReleaseContext(provider, 0));
       }},
      {"release on another thread, as by the rundown",
       [](HCRYPTPROV provider) {
         std::thread([provider] { EXPECT_TRUE(CPReleaseContext(provider, 0)); }).join();
       }},
      {"release while a call waits", release_while_a_call_waits},
  };
  const auto come_and_go = [](const char* container, Ending ending) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(despite_chance([&] {
      return CPAcquireContext(&provider, container, container ? 0 : CRYPT_VERIFYCONTEXT, nullptr);
    }));
    fill(provider, container != nullptr);
    ending(provider);
    EXPECT_EQ(acquisition_error("missing", 0), NTE_BAD_KEYSET);
  };

  const Context held;
  const CallerAccount& account = *record_of(held).account;
  come_and_go("kept", endings[0].second);  // the handle table grows to what a round takes, and stays so
  for (const char* container : {"kept", static_cast<const char*>(nullptr)}) {
    for (const auto& [name, ending] : endings) {
      SCOPED_TRACE(name);
      const ptrdiff_t memory = account.memory;
      const size_t handles = account.handles;
      const size_t use = cspmem_use();
      for (int i = 0; i < 20; ++i) come_and_go(container, ending);
      EXPECT_EQ(account.memory, memory);
      EXPECT_EQ(account.handles, handles);
      EXPECT_EQ(cspmem_use(), use);
    }
  }
  EXPECT_TRUE(despite_chance([] { return acquisition_error("kept", 0) == S_OK; }));
}

// The file's SEQUENCE with empty OCTET STRINGs behind its members. Decoded, each takes over a hundred bytes.
ByteVector with_long_tail(Bytes file) {
  ByteVector contents = to_vector(file.subspan(2 + (file[1] & 0x80 ? file[1] & 0x7F : 0)));
  for (int i = 0; i < 32'000; ++i) contents.insert(contents.end(), {0x04, 0x00});
  return ByteVector{0x30, 0x82, uint8_t(contents.size() >> 8), uint8_t(contents.size())} + contents;
}

// Users can write their own key files, and no MAC covers what follows a file's members. Decoding these five
// would take half a heap, so two openings at once would stop the kernel.
TEST_F(Exhaustion, KeyFilesStuffedWithTinyElementsAreRefused) {
  generate_key(Context("stuffed", CRYPT_NEWKEYSET), AT_SIGNATURE);
  ContainerFiles files = media.files();
  for (auto& [name, contents] : files) contents = with_long_tail(contents);
  media.restore(files);
  EXPECT_NE(acquisition_error("stuffed", 0), S_OK);
}

TEST_F(Exhaustion, ThePrfRefusesLengthsThatWouldTakeTooMuchMemoryOrTime) {
  const Context context;
  const Hash prf = create_hash(context, CALG_TLS1PRF, master_key(context));
  BYTE byte = 0;
  for (DWORD length : std::array<DWORD, 3>{LONGEST_SEED + 1, 1 << 20, MAXDWORD}) {
    EXPECT_EQ(prf.set_blob(HP_TLS1PRF_LABEL, {&byte, length}), NTE_FAIL);
    EXPECT_EQ(prf.set_blob(HP_TLS1PRF_SEED, {&byte, length}), NTE_FAIL);
    EXPECT_EQ(error_of(CPGetHashParam(context, prf, HP_HASHVAL, &byte, &length, 0)), NTE_BAD_HASH);
  }

  // What lies just within the limit is taken, and the output just beyond it is still refused.
  const ByteVector longest = pattern(LONGEST_SEED);
  EXPECT_EQ(prf.set_blob(HP_TLS1PRF_LABEL, longest), S_OK);
  EXPECT_EQ(prf.set_blob(HP_TLS1PRF_SEED, longest), S_OK);
  ByteVector output(LONGEST_SEED + 1);
  DWORD length = output.size();
  EXPECT_EQ(error_of(CPGetHashParam(context, prf, HP_HASHVAL, output.data(), &length, 0)), NTE_BAD_HASH);
  length = LONGEST_SEED;
  EXPECT_EQ(error_of(CPGetHashParam(context, prf, HP_HASHVAL, output.data(), &length, 0)), S_OK);
  EXPECT_EQ(length, LONGEST_SEED);
}

// Each round fills what callers may have with seeds, and keeps just enough of them that the gaps are of no
// use for the next round's longer ones.
TEST_F(Exhaustion, AHeapThatIsCutToPiecesOnPurposeStillHasRoom) {
  const Context context;
  const Key master = master_key(context);
  const ByteVector seed(LONGEST_SEED);
  std::list<Hash> kept;
  for (const size_t size : {LONGEST_SEED / 32, LONGEST_SEED / 4, LONGEST_SEED}) {
    std::list<Hash> dropped;
    for (HCRYPTHASH hash = 0; CPCreateHash(context, CALG_TLS1PRF, master, 0, &hash);) {
      auto& list = hash % (size == LONGEST_SEED / 32 ? 4 : 3) == 0 ? kept : dropped;
      list.emplace_back(context, hash).set_blob(HP_TLS1PRF_SEED, Bytes(seed).first(size));
    }
    for (const Hash& hash : kept) hash.set_blob(HP_TLS1PRF_SEED, {});
  }
  const Context container("keys", CRYPT_NEWKEYSET);
  EXPECT_EQ(generate_key(container, AT_SIGNATURE).set_blob(KP_CERTIFICATE, pattern(60'000)), S_OK);
}

}  // namespace
