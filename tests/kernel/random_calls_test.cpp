// Twenty threads make random calls on contexts that they share, and release them under each other.
#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "kernel/kernel.h"
#include "kernel/operation_rules.h"
#include "tests/kernel/keys.h"
#include "tests/support/key_media.h"

namespace {

constexpr int THREADS = 20;
constexpr int CALLS_PER_THREAD = 5000;
constexpr size_t OPERATIONS = 25;

// For each operation: platform codes, and the low bytes of NTE codes plus 0x1000.
const std::vector<DWORD> ALLOWED[OPERATIONS] = {
    {0x1006, 0x1009, 0x100E, 0x100F, 0x1016, 0x1019, 0x101A, 0x101D, 0x101F},
    {0x1001, 0x1009},
    {234, 259, 0x1001, 0x1009, 0x100A},
    {0x1001, 0x1009, 0x100A, 0x1020},
    {0x1001, 0x1008, 0x1009, 0x1010, 0x1020, 0x1022},
    {0x1001, 0x1003},
    {0x1003, 0x1008, 0x1009, 0x100E},
    {0x1001, 0x1002, 0x1008},
    {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1008, 0x1009, 0x100C, 0x100E, 0x1012, 0x1020},
    {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1008, 0x1009, 0x1012, 0x1020},
    {0x1001, 0x1002, 0x1008, 0x1009, 0x100C, 0x1020, 0x1022},
    {87, 120, 0x1003},
    {87, 120, 0x1002},
    {234, 0x1001, 0x1003, 0x1009, 0x100A, 0x100B, 0x100D, 0x1015},
    {0x1001, 0x1020},
    {234, 0x1001, 0x1002, 0x1009, 0x100A},
    {234, 0x1001, 0x1003, 0x1009, 0x100A, 0x100D},
    {0x1001, 0x1003, 0x100D},
    {0x1001, 0x1002, 0x1003, 0x1004, 0x1008, 0x1009, 0x100C, 0x100E, 0x1020},
    {0x1001, 0x1002, 0x1003, 0x1008, 0x1009, 0x100C, 0x1020},
    {0x1001, 0x1005, 0x1007, 0x1008, 0x1009, 0x100A},
    {0x1001, 0x1002, 0x1009, 0x100A, 0x1020},
    {0x1001, 0x1009, 0x100A, 0x1020},
    {234, 0x1001, 0x1002, 0x1008, 0x1009, 0x100D, 0x100E},
    {0x1001, 0x1002, 0x1003, 0x1006, 0x1009, 0x100E},
};

bool is_allowed(size_t operation, DWORD code) {
  const bool nte = code >> 8 == 0x800900;
  return std::ranges::count(ALLOWED[operation], nte ? 0x1000 + (code & 0xFF) : code) > 0;
}

using Choices = std::initializer_list<DWORD>;
constexpr Choices KEY_ALGORITHMS = {0x661E, 0x661E, 0x661F, 0x6620, 0x4C06, 0xAA1F, 0x6C03, 0x6C07, 0xA621};
constexpr Choices HASH_ALGORITHMS = {0x8001, 0x8003, 0x8004, 0x800A, 0x801E, 0x801E, 0x801F, 0x8020, 0x8021};
constexpr Choices PROVIDER_PARAMETERS = {1, 3, 4, 5, 6, 8, 16, 22, 34, 36, 39, 90, 91, 92, 93, 94, 95};
constexpr Choices KEY_PARAMETERS = {1,  3,  4,  5,  6,   7,   7,   8,   9,   14, 15,
                                    21, 22, 26, 34, 101, 102, 103, 104, 105, 106};
constexpr Choices HASH_PARAMETERS = {1, 2, 4, 6, 7, 8, 9, 10, 11, 11, 11, 102, 103};
constexpr Choices WORDS = {0, 1, 3, 4, 0x40, 0x400, 0x661E, 0x661F, 0x6620, 0x6620};

template <size_t N>
using Handles = std::array<std::atomic<ULONG_PTR>, N>;

// A place for a context, and the latest handles that it gave out. Many of them are stale.
struct Place {
  std::atomic<HCRYPTPROV> provider;
  Handles<6> keys;
  Handles<4> hashes;
};

struct Shared {
  std::array<Place, 8> places;
  std::array<std::atomic<int>, OPERATIONS> successes;
  std::vector<ByteVector> blobs;  // sound ones, under wrapping_key
  ByteVector signature;           // by the container's first signature key, of the empty message
};

class Caller {
 public:
  Caller(Shared& shared, unsigned seed) : shared_(shared), random_(seed) {}

  void call() {
    place_ = &shared_.places[below(shared_.places.size())];
    auto operation = static_cast<Operation>(below(OPERATIONS));
    if (operation <= Operation::CPReleaseContext && !one_in(12)) operation = Operation::CPSetKeyParam;
    if (!place_->provider) operation = Operation::CPAcquireContext;
    const size_t index = static_cast<size_t>(operation);
    const BOOL succeeded = perform(operation, one_in(50) ? any_handle() : place_->provider.load());
    const DWORD code = GetLastError();
    shared_.successes[index] += succeeded;
    EXPECT_TRUE(succeeded ? code == 0 : is_allowed(index, code)) << index << ": " << std::hex << code;
  }

 private:
  DWORD below(size_t limit) { return random_() % limit; }
  bool one_in(size_t count) { return below(count) == 0; }
  DWORD pick(Choices choices) {
    return one_in(25) ? random_() >> below(32) : choices.begin()[below(choices.size())];
  }
  DWORD flags(Choices choices = {0}) { return pick(choices); }
  DWORD size() { return one_in(2) ? 256 : below(one_in(8) ? 3000 : 70); }

  template <class T>
  T* or_null(T* pointer) {
    return one_in(20) ? nullptr : pointer;
  }

  ULONG_PTR any_handle() {
    const Place& other = shared_.places[below(shared_.places.size())];
    const ULONG_PTR handles[] = {
        0, random_(), other.provider, other.keys[0], place_->keys[1], place_->hashes[0]};
    return handles[below(std::size(handles))];
  }
  template <size_t N>
  ULONG_PTR one_of(Handles<N>& handles) {
    return one_in(12) ? any_handle() : handles[below(N)].load();
  }
  HCRYPTKEY key() { return one_of(place_->keys); }
  HCRYPTHASH hash() { return one_of(place_->hashes); }

  // Runs an operation that makes an object, and puts the object where others find it.
  template <size_t N, class Make>
  BOOL keep(Handles<N>& handles, Make make) {
    ULONG_PTR handle = 0;
    const BOOL made = make(or_null(&handle));
    if (made) handles[below(N)] = handle;
    return made;
  }

  // Every buffer has exactly its size, before a page without access.
  BYTE* buffer(Bytes contents) {
    const MutableBytes end = memory_.bytes().last(contents.size());
    copy_bytes(end, contents);
    length_ = end.size();
    return or_null(end.data());
  }
  BYTE* noise(size_t count) {
    ByteVector bytes(count);
    std::ranges::generate(bytes, std::ref(random_));
    return buffer(bytes);
  }
  BYTE* mutated(ByteVector bytes) {
    while (one_in(3)) bytes[below(one_in(2) ? 36 : bytes.size())] = random_();
    if (one_in(8)) bytes.resize(below(bytes.size() + 9));
    return buffer(bytes);
  }
  BYTE* oid() {
    std::string text = PARAM_SET_TABLE[below(PARAM_SET_TABLE.size())].oid;
    if (one_in(8)) text.resize(below(40), '1');
    return buffer(text_bytes({text.c_str(), text.size() + 1}));
  }
  const BYTE* data_blob() {
    BYTE* contents = noise(one_in(2) ? 32 : size());
    blob_ = {one_in(20) ? 0x100000 + below(0xFFF00000) : length_, contents};
    return or_null(bytes_of(blob_).data());
  }

  // What the parameter's type calls for.
  const BYTE* key_value(DWORD parameter) {
    if (parameter == KP_X || parameter == KP_CERTIFICATE) return data_blob();
    if (parameter == KP_CLIENT_RANDOM || parameter == KP_SERVER_RANDOM) return noise(32);
    if (parameter == KP_IV) return noise(8);
    return parameter >= KP_PARAM_SET ? oid() : buffer(bytes_of(pick(WORDS)));
  }
  const BYTE* hash_value(DWORD parameter) {
    if (parameter == HP_TLS1PRF_LABEL || parameter == HP_TLS1PRF_SEED) return data_blob();
    if (parameter == HP_HASHVAL) return noise(32);
    return parameter >= HP_OWN_PARAM_SET ? oid() : buffer(bytes_of(pick(WORDS)));
  }

  // A new context gets the keys that random calls would seldom bring about.
  BOOL acquire() {
    const bool on_container = one_in(4);
    const DWORD how = flags({on_container ? 0 : DWORD{CRYPT_VERIFYCONTEXT}}) & ~CRYPT_DELETEKEYSET;
    HCRYPTPROV provider = 0;
    if (!CPAcquireContext(or_null(&provider), on_container ? "shared" : nullptr, how, nullptr)) return FALSE;
    const auto give = [&](size_t index, Key made) { place_->keys[index] = made.release(); };
    give(0, wrapping_key(provider));
    give(1, master_key(provider));
    give(2, import_key(provider, shared_.blobs[0]));
    const HCRYPTPROV old = place_->provider.exchange(provider);
    CPReleaseContext(old, 0);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }

  BOOL release(HCRYPTPROV provider) {
    if (!CPReleaseContext(provider, flags())) return FALSE;
    for (Place& place : shared_.places) {
      HCRYPTPROV expected = provider;
      place.provider.compare_exchange_strong(expected, 0);
    }
    return TRUE;
  }

  BOOL perform(Operation operation, HCRYPTPROV p) {
    using enum Operation;
    Place& place = *place_;
    BYTE* data = noise(size());
    DWORD* length = or_null(&length_);
    // The notice of a user-protected key would wait for somebody to close it.
    const DWORD key_flags = flags({0, 0, 1, 1, 0x41, 0x400, 512 << 16}) & ~CRYPT_USER_PROTECTED;
    const DWORD key_parameter = pick(KEY_PARAMETERS);
    const DWORD hash_parameter = pick(HASH_PARAMETERS);
    const wchar_t* description = one_in(4) ? L"text" : nullptr;
    const HCRYPTKEY optional_key = one_in(3) ? 0 : one_in(2) ? place.keys[0].load() : key();
    const HCRYPTHASH optional_hash = one_in(2) ? 0 : hash();

    switch (operation) {
      case CPAcquireContext: return acquire();
      case CPReleaseContext: return release(p);
      case CPGetProvParam: return ::CPGetProvParam(p, pick(PROVIDER_PARAMETERS), data, length, flags({0, 1}));
      case CPSetProvParam: return ::CPSetProvParam(p, pick(PROVIDER_PARAMETERS), oid(), flags());
      case CPGenKey: {
        const ALG_ID algorithm = pick(one_in(30) ? Choices{1, 0xAA1E} : KEY_ALGORITHMS);
        return keep(place.keys, [&](auto out) { return ::CPGenKey(p, algorithm, key_flags, out); });
      }
      case CPDestroyKey: return ::CPDestroyKey(p, key());
      case CPCreateHash:
        return keep(place.hashes,
                    [&](auto out) { return ::CPCreateHash(p, pick(HASH_ALGORITHMS), key(), flags(), out); });
      case CPDestroyHash: return ::CPDestroyHash(p, hash());
      case CPEncrypt:
        return ::CPEncrypt(p, key(), optional_hash, one_in(4), flags(), data, length,
                           one_in(8) ? size() : length_);
      case CPDecrypt: return ::CPDecrypt(p, key(), optional_hash, one_in(4), flags(), data, length);
      case CPDeriveKey:
        return keep(place.keys,
                    [&](auto out) { return ::CPDeriveKey(p, pick(KEY_ALGORITHMS), hash(), key_flags, out); });
      case CPDuplicateKey:
        return keep(place.keys, [&](auto out) { return ::CPDuplicateKey(p, key(), nullptr, flags(), out); });
      case CPDuplicateHash:
        return keep(place.hashes,
                    [&](auto out) { return ::CPDuplicateHash(p, hash(), nullptr, flags(), out); });
      case CPExportKey:
        return ::CPExportKey(p, key(), optional_key, pick({1, 6, 7, 10}), flags(), data, length);
      case CPGenRandom: return ::CPGenRandom(p, length_, data);
      case CPGetHashParam: return ::CPGetHashParam(p, hash(), hash_parameter, data, length, flags());
      case CPGetKeyParam: return ::CPGetKeyParam(p, key(), key_parameter, data, length, flags());
      case CPGetUserKey:
        return keep(place.keys, [&](auto out) { return ::CPGetUserKey(p, pick({1, 2, 27, 0xAA1F}), out); });
      case CPHashData: return ::CPHashData(p, hash(), data, length_, flags());
      case CPHashSessionKey: return ::CPHashSessionKey(p, hash(), key(), flags({0, 1, 0x10000, 0x30000}));
      case CPImportKey:
        data = mutated(shared_.blobs[below(shared_.blobs.size())]);
        return keep(place.keys,
                    [&](auto out) { return ::CPImportKey(p, data, length_, optional_key, key_flags, out); });
      case CPSetHashParam:
        return ::CPSetHashParam(p, hash(), hash_parameter, hash_value(hash_parameter), flags());
      case CPSetKeyParam: return ::CPSetKeyParam(p, key(), key_parameter, key_value(key_parameter), flags());
      case CPSignHash: return ::CPSignHash(p, hash(), pick({1, 2}), description, flags(), data, length);
      case CPVerifySignature:
        data = mutated(shared_.signature);
        return ::CPVerifySignature(p, hash(), data, length_, one_in(2) ? place.keys[2].load() : key(),
                                   description, flags());
    }
    return FALSE;
  }

  Shared& shared_;
  std::mt19937 random_;
  Place* place_ = nullptr;
  const GuardedBytes memory_{ByteVector(4096)};
  DWORD length_ = 0;  // of the last buffer
  CRYPT_DATA_BLOB blob_ = {};
};

void prepare(Shared& shared) {
  const Context context("shared", CRYPT_NEWKEYSET);
  generate_key(context, AT_KEYEXCHANGE);
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE);
  shared.blobs = {export_key(generate_key(context, AT_SIGNATURE), PUBLICKEYBLOB),
                  export_key(pair, PRIVATEKEYBLOB, wrapping_key(context)),
                  export_key(plant_key(context, SOME_KEY), SIMPLEBLOB, wrapping_key(context)),
                  export_key(master_key(context), SIMPLEBLOB, wrapping_key(context))};
  shared.signature = sign(create_hash(context), AT_SIGNATURE);

  // Public keys that call themselves exchange pairs, which can do more than signature keys.
  for (const ALG_ID algorithm : {ALGID_GOST_EXCHANGE, ALGID_EPHEMERAL_EXCHANGE}) {
    shared.blobs.push_back(shared.blobs[0]);
    store_le32(&shared.blobs.back()[4], algorithm);
  }
}

// What the kernel keeps for good once it has been needed: the sets, their power tables, the table's slots.
void grow_to_full_size() {
  for (const ParamSetDescriptor& row : PARAM_SET_TABLE) {
    ParamSetNode& node = *param_find_by_oid(row.oid);
    const ParamSetRef users[] = {param_acquire(node), param_acquire(node),
                                 param_lookup(PARAM_KIND_ANY, row.oid)};
  }
  const Context context;
  while (create_hash_error(context, CALG_MD5) == S_OK) continue;
}

TEST(RandomCalls, NeverFaultReportOnlyAllowedCodesAndLeakNothing) {
  const ScratchMedia media;
  Shared shared{};
  prepare(shared);
  grow_to_full_size();
  const size_t use = cspmem_use();
  {
    std::vector<std::jthread> threads;
    for (unsigned seed = 0; seed < THREADS; ++seed) {
      threads.emplace_back([&shared, seed] {
        Caller caller(shared, seed);
        for (int i = 0; i < CALLS_PER_THREAD; ++i) caller.call();
      });
    }
  }
  for (const Place& place : shared.places) CPReleaseContext(place.provider, 0);

  ASSERT_EQ(service_exit_count(), 0);
  EXPECT_EQ(kernel_handle_count(), 0u);
  EXPECT_EQ(kernel_get().context_count, 0u);
  EXPECT_EQ(cspmem_use(), use);
  for (size_t i = 0; i < OPERATIONS; ++i) EXPECT_GT(shared.successes[i], 0) << "operation " << i;
}

}  // namespace
