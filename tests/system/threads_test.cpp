// Threads of one process that use the provider at the same time, as a service on a pool of threads does:
// every call succeeds, and every result is the known one.
#include <future>
#include <latch>
#include <map>
#include <ostream>

#include "companions/nvcsp/providers.h"
#include "tests/support/reference.h"
#include "tests/system/application.h"

namespace {

constexpr size_t THREADS = 8;
constexpr size_t DIGEST_SIZE = 32;

// What the threads met: the calls that failed, by their last error, and the results held against known ones.
struct Tally {
  size_t calls = 0;
  std::map<DWORD, size_t> errors;
  size_t results = 0;
  size_t wrong = 0;

  bool call(BOOL succeeded) {
    ++calls;
    if (!succeeded) ++errors[GetLastError()];
    return succeeded;
  }
  void hold(bool right) {
    ++results;
    wrong += !right;
  }
  Tally& operator+=(const Tally& other) {
    calls += other.calls;
    for (const auto& [error, count] : other.errors) errors[error] += count;
    results += other.results;
    wrong += other.wrong;
    return *this;
  }
};

std::ostream& operator<<(std::ostream& out, const Tally& tally) {
  size_t failed = 0;
  for (const auto& [error, count] : tally.errors) failed += count;
  out << failed << " of " << tally.calls << " calls failed";
  for (const auto& [error, count] : tally.errors) {
    out << ", " << count << " with 0x" << std::hex << error << std::dec;
  }
  return out << "; " << tally.wrong << " of " << tally.results << " results wrong";
}

const BYTE* text_parameter(const std::string& text) { return reinterpret_cast<const BYTE*>(text.c_str()); }

bool acquire(CryptProvider& provider, const char* container, DWORD flags, Tally& tally) {
  return tally.call(CryptAcquireContextA(provider.put(), container, PROVIDER_NAME, PROVIDER_TYPE, flags));
}

bool release(CryptProvider& provider, Tally& tally) {
  return tally.call(CryptReleaseContext(provider.release(), 0));
}

// A message of known digest, in a hash of its own.
bool hash_known(HCRYPTPROV provider, const DataSection& known, Tally& tally) {
  const Blob message = known.message();
  Blob digest(DIGEST_SIZE);
  DWORD length = size_of(digest);
  CryptHash hash;
  if (!tally.call(CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, hash.put())) ||
      !tally.call(CryptSetHashParam(hash, HP_OWN_PARAM_SET, text_parameter(known.text("set")), 0)) ||
      !tally.call(CryptHashData(hash, message.data(), size_of(message), 0)) ||
      !tally.call(CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0))) {
    return false;
  }
  tally.hold(to_hex(digest) == known.text("digest"));
  return tally.call(CryptDestroyHash(hash.release()));
}

// A session key of known bytes, which encrypts the known message in CFB to the known answer, and that answer
// back to the message.
bool cipher_known(HCRYPTPROV provider, const DataSection& known, Tally& tally) {
  const Blob key_bytes = known.bytes("key");
  const Blob iv = known.bytes("iv");
  CryptHash of_key;
  CryptKey key;
  if (!tally.call(CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, of_key.put())) ||
      !tally.call(CryptSetHashParam(of_key, HP_HASHVAL, key_bytes.data(), 0)) ||
      !tally.call(CryptDeriveKey(provider, ALGID_GOST_CIPHER, of_key, 0, key.put())) ||
      !tally.call(CryptDestroyHash(of_key.release())) ||
      !tally.call(CryptSetKeyParam(key, KP_CIPHER_PARAM_SET, text_parameter(known.text("set")), 0))) {
    return false;
  }
  const auto apply = [&](bool encrypting, Blob data) {
    DWORD length = size_of(data);
    const bool applied = tally.call(CryptSetKeyParam(key, KP_IV, iv.data(), 0)) &&
                         tally.call(encrypting ? CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, length)
                                               : CryptDecrypt(key, 0, TRUE, 0, data.data(), &length));
    return applied ? std::optional(data) : std::nullopt;
  };
  const std::optional<Blob> encrypted = apply(true, known.message());
  if (!encrypted) return false;
  tally.hold(to_hex(*encrypted) == known.text("cfb"));
  const std::optional<Blob> decrypted = apply(false, known.bytes("cfb"));
  if (!decrypted) return false;
  tally.hold(*decrypted == known.message());
  return tally.call(CryptDestroyKey(key.release()));
}

bool random_bytes(HCRYPTPROV provider, Tally& tally) {
  Blob bytes(DIGEST_SIZE);
  if (!tally.call(CryptGenRandom(provider, size_of(bytes), bytes.data()))) return false;
  tally.hold(bytes != Blob(DIGEST_SIZE));
  return true;
}

// A container with a signature key that every thread opens, and its public half.
struct Signer {
  Signer() {
    const CryptProvider owner = context_acquire(container.name(), 0);
    const CryptKey pair = key_generate(owner, AT_SIGNATURE);
    public_key = key_to_blob(pair, PUBLICKEYBLOB);
    const Blob set = blob_fetch("CryptGetKeyParam", [&](BYTE* data, DWORD* length) {
      return CryptGetKeyParam(pair, KP_KEY_PARAM_SET, data, length, 0);
    });
    domain = reference_domain(reinterpret_cast<const char*>(set.data()));
  }

  const TemporaryContainer container{"threads"};
  Blob public_key;
  ReferenceDomain domain;
};

// Signs a known digest in the container, and has the reference and then the provider, with the public key in
// this context, verify the signature.
bool sign_known(HCRYPTPROV provider, const Signer& signer, const DataSection& known, Tally& tally) {
  const Blob digest = known.bytes("digest");
  Blob signature(GOST_SIGNATURE_SIZE);
  DWORD length = size_of(signature);
  CryptProvider owner;
  CryptHash signed_hash;
  if (!acquire(owner, signer.container.name(), 0, tally) ||
      !tally.call(CryptCreateHash(owner, ALGID_GOST_HASH, 0, 0, signed_hash.put())) ||
      !tally.call(CryptSetHashParam(signed_hash, HP_HASHVAL, digest.data(), 0)) ||
      !tally.call(CryptSignHashA(signed_hash, AT_SIGNATURE, nullptr, 0, signature.data(), &length)) ||
      !tally.call(CryptDestroyHash(signed_hash.release())) || !release(owner, tally)) {
    return false;
  }
  tally.hold(reference_gost94_valid(signer.domain, Bytes(signer.public_key).last(signer.domain.p.size()),
                                    digest, signature));

  CryptKey public_key;
  CryptHash verified_hash;
  return tally.call(CryptImportKey(provider, signer.public_key.data(), size_of(signer.public_key), 0, 0,
                                   public_key.put())) &&
         tally.call(CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, verified_hash.put())) &&
         tally.call(CryptSetHashParam(verified_hash, HP_HASHVAL, digest.data(), 0)) &&
         tally.call(CryptVerifySignatureA(verified_hash, signature.data(), length, public_key, nullptr, 0)) &&
         tally.call(CryptDestroyHash(verified_hash.release())) &&
         tally.call(CryptDestroyKey(public_key.release()));
}

// Those short enough for many turns.
std::vector<DataSection> short_hashes() {
  constexpr size_t LONGEST_MESSAGE = 1000;
  std::vector<DataSection> hashes = known_answers("hash");
  std::erase_if(hashes, [](const DataSection& known) { return known.message().size() > LONGEST_MESSAGE; });
  return hashes;
}

// What the threads of a case share: the known answers, and what the case sets up before they start.
struct Shared {
  std::vector<DataSection> hashes = short_hashes();
  std::vector<DataSection> ciphers = known_answers("cipher");
  std::optional<Signer> signer;
  // Verification contexts that hold nothing between turns, more than the library keeps open.
  std::vector<CryptProvider> idle = std::vector<CryptProvider>(2 * SPARE_CONTEXTS);

  const DataSection& hash(size_t number) const { return hashes[number % hashes.size()]; }
};

// One thread of a case, and what it keeps from its start to its last turn.
struct Worker {
  Shared& shared;
  size_t number;
  Tally tally;
  CryptProvider own;
  CryptKey kept_key;
};

// Every thread runs `start` at the same moment as the others, and then its turns, which also begin together.
struct Case {
  const char* name;
  size_t turns;
  bool (*start)(Worker& worker);
  bool (*turn)(Worker& worker, size_t turn);
  bool needs_signer = false;
};

// A context for good, and a session key in it, which keeps the library from giving it back.
bool keep_context(Worker& worker) {
  return acquire(worker.own, nullptr, CRYPT_VERIFYCONTEXT, worker.tally) &&
         worker.tally.call(CryptGenKey(worker.own, ALGID_GOST_CIPHER, 0, worker.kept_key.put()));
}

bool hash_in_kept_context(Worker& worker, size_t turn) {
  return hash_known(worker.own, worker.shared.hash(worker.number + turn), worker.tally);
}

bool no_start(Worker& /*worker*/) { return true; }

// A new context for each turn's operations, and every fourth turn a signature in the shared container.
bool operations_in_new_context(Worker& worker, size_t turn) {
  const Shared& shared = worker.shared;
  Tally& tally = worker.tally;
  const size_t choice = worker.number + turn;
  CryptProvider provider;
  return acquire(provider, nullptr, CRYPT_VERIFYCONTEXT, tally) &&
         hash_known(provider, shared.hash(choice), tally) &&
         cipher_known(provider, shared.ciphers[choice % shared.ciphers.size()], tally) &&
         random_bytes(provider, tally) &&
         (turn % 4 != 0 || sign_known(provider, *shared.signer, shared.hash(choice), tally)) &&
         release(provider, tally);
}

// Each thread opens its share of the idle contexts at the same time as the others.
bool open_idle_share(Worker& worker) {
  std::vector<CryptProvider>& idle = worker.shared.idle;
  for (size_t index = worker.number; index < idle.size(); index += THREADS) {
    if (!acquire(idle[index], nullptr, CRYPT_VERIFYCONTEXT, worker.tally)) return false;
  }
  return true;
}

// The idle contexts round robin, while the thread acquires and releases one of its own.
bool idle_and_own_contexts(Worker& worker, size_t turn) {
  const Shared& shared = worker.shared;
  const size_t choice = worker.number + turn;
  CryptProvider own;
  return hash_known(shared.idle[choice % shared.idle.size()], shared.hash(choice), worker.tally) &&
         acquire(own, nullptr, CRYPT_VERIFYCONTEXT, worker.tally) &&
         hash_known(own, shared.hash(choice + 1), worker.tally) && release(own, worker.tally);
}

const Case CASES[] = {
    {"EachKeepingItsContext", 100, keep_context, hash_in_kept_context},
    {"EachAcquiringPerTurn", 24, no_start, operations_in_new_context, true},
    {"SharingContextsThatAreGivenBackAndReopened", 48, open_idle_share, idle_and_own_contexts},
};

void PrintTo(const Case& tested, std::ostream* out) { *out << tested.name; }

class ThreadsAtOnce : public Installed, public testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(, ThreadsAtOnce, testing::ValuesIn(CASES), testing::PrintToStringParamName());

TEST_P(ThreadsAtOnce, EveryCallSucceedsWithTheKnownResult) {
  const Case& test = GetParam();
  Shared shared;
  if (test.needs_signer) shared.signer.emplace();

  std::latch started(THREADS);
  std::latch ready(THREADS);
  std::vector<std::future<Tally>> threads;
  for (size_t number = 0; number < THREADS; ++number) {
    threads.push_back(std::async(std::launch::async, [&, number] {
      Worker worker{.shared = shared, .number = number};
      started.arrive_and_wait();
      const bool began = test.start(worker);
      ready.arrive_and_wait();
      for (size_t turn = 0; began && turn < test.turns; ++turn) test.turn(worker, turn);
      return std::move(worker.tally);
    }));
  }
  Tally total;
  for (auto& thread : threads) total += thread.get();
  EXPECT_TRUE(total.errors.empty()) << total;
  EXPECT_EQ(total.wrong, 0u) << total;
}

}  // namespace
