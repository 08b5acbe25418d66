#include "tests/system/application.h"

#include <tlhelp32.h>

void Installed::SetUpTestSuite() {
  static bool installed = false;
  if (!std::exchange(installed, true)) install_suite();
}

CryptHash new_hash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key) {
  CryptHash hash;
  check(CryptCreateHash(provider, algorithm, key, 0, hash.put()), "CryptCreateHash");
  return hash;
}

Blob hash_value(HCRYPTHASH hash) {
  return blob_fetch("CryptGetHashParam", [&](BYTE* data, DWORD* length) {
    return CryptGetHashParam(hash, HP_HASHVAL, data, length, 0);
  });
}

CryptKey planted_key(HCRYPTPROV provider, Bytes bytes) {
  const CryptHash hash = new_hash(provider, ALGID_GOST_HASH);
  check(CryptSetHashParam(hash, HP_HASHVAL, bytes.data(), 0), "CryptSetHashParam");
  CryptKey key;
  check(CryptDeriveKey(provider, ALGID_GOST_CIPHER, hash, CRYPT_EXPORTABLE, key.put()), "CryptDeriveKey");
  return key;
}

Blob sign(HCRYPTPROV provider, Bytes message, DWORD key_spec) {
  const CryptHash hash = hash_of(provider, message);
  const Blob signature = blob_fetch("CryptSignHash", [&](BYTE* data, DWORD* length) {
    return CryptSignHashA(hash, key_spec, nullptr, 0, data, length);
  });
  expect_sound_signature(provider, key_spec, hash, nullptr, signature);
  return signature;
}

Handle open_process(DWORD id) {
  Handle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id));
  check(process != nullptr, "OpenProcess");
  return process;
}

BrokenRandomSource::BrokenRandomSource(DWORD service_id) : service_(open_process(service_id)) {
  const Library own(LoadLibraryA(built_file("kcrandom.dll").c_str()));
  const ptrdiff_t offset =
      reinterpret_cast<BYTE*>(GetProcAddress(own.get(), "kcrandom")) - reinterpret_cast<BYTE*>(own.get());

  const Handle modules = file_handle(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, service_id));
  MODULEENTRY32 module = {.dwSize = sizeof module};
  for (BOOL more = Module32First(modules.get(), &module); more; more = Module32Next(modules.get(), &module)) {
    if (lstrcmpiA(module.szModule, "kcrandom.dll") == 0) entry_ = module.modBaseAddr + offset;
  }

  check(ReadProcessMemory(service_.get(), entry_, &original_, sizeof original_, nullptr),
        "ReadProcessMemory");
  check(WriteProcessMemory(service_.get(), entry_, &UNDEFINED_INSTRUCTION, sizeof original_, nullptr),
        "WriteProcessMemory");
}

BrokenRandomSource::~BrokenRandomSource() {
  uint16_t now = 0;  // the library may have been unloaded since
  if (ReadProcessMemory(service_.get(), entry_, &now, sizeof now, nullptr) && now == UNDEFINED_INSTRUCTION) {
    WriteProcessMemory(service_.get(), entry_, &original_, sizeof original_, nullptr);
  }
}
