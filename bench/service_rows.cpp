// What an application sees: the crypto API, nvcsp and the installed key service.
#include "bench/empty_call.h"
#include "bench/frame.h"
#include "examples/common/crypto.h"
#include "service/rpc/binding.h"
#include "support/fault_guard.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

namespace {

constexpr double SMALL_OPERATION_LIMIT = 1.2;

void small_rows(HCRYPTPROV provider) {
  const Process server({built_file("empty_server.exe")});
  const RpcBinding binding = rpc_bind(EMPTY_CALL_ENDPOINT);
  const auto call = [&] { return !fault_guard([&] { rpc_empty_call(binding.get()); }); };
  bench_require(eventually(call), "reaching empty_server.exe");
  const Yardstick empty = {"calls", {[&] { bench_require(call(), "an empty call"); }}};
  bench_compare("an empty call that impersonates", {[&] { rpc_impersonated_call(binding.get()); }}, empty);
  EmptyContext context = nullptr;
  rpc_open_context(binding.get(), &context);
  bench_compare("the same on a context handle", {[&] { rpc_impersonated_context_call(context); }}, empty);
  rpc_close_context(&context);

  const CryptKey key = key_generate(provider, ALGID_GOST_CIPHER);
  const CryptHash hash = hash_of(provider, {});
  Blob data(GOST_KEY_SIZE);
  DWORD length = 0;
  const std::pair<const char*, std::function<BOOL()>> operations[] = {
      {"CryptGetKeyParam", [&] { return CryptGetKeyParam(key, KP_IV, data.data(), &length, 0); }},
      {"CryptHashData, 32 bytes", [&] { return CryptHashData(hash, data.data(), length, 0); }},
      {"CryptEncrypt, 32 bytes",
       [&] { return CryptEncrypt(key, 0, FALSE, 0, data.data(), &length, length); }},
      {"CryptGenRandom, 32 bytes", [&] { return CryptGenRandom(provider, length, data.data()); }},
  };
  for (const auto& operation : operations) {
    const auto run = [&] {
      length = size_of(data);
      bench_require(operation.second(), operation.first);
    };
    bench_compare(operation.first, {run}, empty, at_most(SMALL_OPERATION_LIMIT));
  }
}

void signature_rows(HCRYPTPROV provider) {
  const CryptKey pair = key_generate(provider, AT_SIGNATURE);
  const Blob message = pattern(GOST_HASH_SIZE);
  Blob signature(GOST_SIGNATURE_SIZE);
  DWORD length = size_of(signature);
  const auto sign = [&] {
    bench_require(
        CryptSignHashW(hash_of(provider, message), AT_SIGNATURE, nullptr, 0, signature.data(), &length),
        "CryptSignHash");
  };
  const auto verify = [&] {
    bench_require(
        CryptVerifySignatureW(hash_of(provider, message), signature.data(), length, pair, nullptr, 0),
        "CryptVerifySignature");
  };
  bench_frequency("signatures, 4 calls each", sign);
  bench_frequency("verifications, 4 calls each", verify);
}

void bulk_rows(HCRYPTPROV provider, size_t kibibytes) {
  const CryptKey key = key_generate(provider, ALGID_GOST_CIPHER);
  const CryptHash hash = hash_of(provider, {});
  Blob data(kibibytes * 1024);
  DWORD length = size_of(data);
  const auto encrypt = [&] {
    bench_require(CryptEncrypt(key, 0, FALSE, 0, data.data(), &length, length), "CryptEncrypt");
  };
  const auto digest = [&] { bench_require(CryptHashData(hash, data.data(), length, 0), "CryptHashData"); };
  const std::string piece = ", " + std::to_string(kibibytes) + " KiB";
  bench_measure("CryptEncrypt" + piece, {encrypt, data.size()});
  bench_measure("CryptHashData" + piece, {digest, data.size()});
}

}  // namespace

void bench_rows() {
  install_suite();
  const TemporaryContainer container("bench");
  const CryptProvider provider = context_acquire(container.name(), 0);
  small_rows(provider);
  signature_rows(provider);
  for (const size_t kibibytes : {16, 1024}) bulk_rows(provider, kibibytes);
}
