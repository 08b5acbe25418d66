// Signs a file with a key in a new container, and verifies it with nothing but the public key.
#include <filesystem>
#include <fstream>

#include "examples/common/crypto.h"

namespace {

using std::filesystem::path;

CryptHash hash_file(HCRYPTPROV provider, const path& file) {
  std::ifstream input(file, std::ios::binary);
  expect(input.is_open(), "the file can be read");
  return hash_of(provider, Blob(std::istreambuf_iterator<char>(input), {}));
}

// The private key never enters this process: the key service signs.
Blob sign(const char* container, const path& file) {
  const CryptProvider provider = context_acquire(container, 0);
  const CryptHash hash = hash_file(provider, file);
  return blob_fetch("CryptSignHash", [&](BYTE* data, DWORD* length) {
    return CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, data, length);
  });
}

// Verifying needs no container.
bool verify(const Blob& public_key, const path& file, const Blob& signature) {
  const CryptProvider provider = context_acquire(nullptr, CRYPT_VERIFYCONTEXT);
  const CryptKey key = key_from_blob(provider, public_key);
  const CryptHash hash = hash_file(provider, file);
  if (CryptVerifySignatureA(hash, signature.data(), size_of(signature), key, nullptr, 0)) return true;
  check(GetLastError() == static_cast<DWORD>(NTE_BAD_SIGNATURE), "CryptVerifySignature");
  return false;
}

Blob generate_signature_key(const char* container) {
  const CryptProvider provider = context_acquire(container, 0);
  const CryptKey pair = key_generate(provider, AT_SIGNATURE);
  return key_to_blob(pair, PUBLICKEYBLOB);
}

void sign_and_verify() {
  const TemporaryContainer container("signer");
  step("created the key container \"%s\"", container.name());

  const Blob public_key = generate_signature_key(container.name());
  step("generated a GOST R 34.10-94 key pair in it and exported the public key (%lu bytes)",
       size_of(public_key));

  const path file = std::filesystem::temp_directory_path() / container.name();
  std::ofstream(file) << "Pay the bearer 100";
  const Blob signature = sign(container.name(), file);
  step("signed a file (%lu bytes of signature)", size_of(signature));

  expect(verify(public_key, file, signature), "the signature verifies");
  step("verified the signature with the public key alone");

  std::ofstream(file, std::ios::app) << "0";
  expect(!verify(public_key, file, signature), "the changed file is refused");
  step("added one character to the file: the signature is refused");
  std::filesystem::remove(file);
}

}  // namespace

int main() { return example_run("Signing a file", sign_and_verify); }
